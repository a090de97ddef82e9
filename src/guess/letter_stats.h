// Letter statistics of the code guess: how likely each pair of character
// classes and each letter's case is in Bulgarian, Russian and English text.
// The numbers are costs, -log2 of the probability in eighths of a bit.
#pragma once

#include <array>
#include <cstdint>

#include "guess/char_class.h"

namespace kaldo {

enum Language : int { kBulgarian, kRussian, kEnglish, kLanguages };

// The cost of a small letter, of a capital, and the mean cost of the case
// (for a code that has none), after a character of each case context.
struct CaseCosts {
  std::uint8_t small, capital, unknown;
};

// The most classes of a language's table: the 32 letters of its own script,
// one for those of the other, blank, punctuation and other.
inline constexpr int kMostModelClasses = 36;

struct LetterModel {
  int classes;  // the table is classes x classes
  std::array<std::uint8_t, kMostModelClasses * kMostModelClasses> pairs;  // [first][second], by ModelClass
  CaseCosts cases[kCaseContexts];
};

// The models, by Language, are generated: letter_models.h.

}  // namespace kaldo
