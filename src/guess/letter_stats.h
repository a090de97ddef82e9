// Letter statistics of the code guess: how likely each pair of character
// classes and each letter's case is in Bulgarian, Russian and English text.
// The numbers are costs, -log2 of the probability in eighths of a bit.
#pragma once

#include <cstdint>

#include "guess/char_class.h"

namespace kaldo {

enum Language : int { kBulgarian, kRussian, kEnglish, kLanguages };

// The cost of a small letter, of a capital, and the mean cost of the case
// (for a code that has none), after a character of each case context.
struct CaseCosts {
  std::uint8_t small, capital, unknown;
};

struct LetterModel {
  int classes;                  // the table is classes x classes
  const std::uint8_t* pairs;    // [first][second], by ModelClass
  CaseCosts cases[kCaseContexts];
};

extern const LetterModel kLetterModels[kLanguages];

}  // namespace kaldo
