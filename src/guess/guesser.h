// Telling which code a sample of text is in, from the letter statistics of
// Bulgarian, Russian and English.
#pragma once

#include <string_view>

#include "convert/code_tables.h"

namespace kaldo {

// `cyrillic` false: the sample holds no Cyrillic text (empty, or English);
// else `code` is the code it reads best in: a built-in code, 1251 or 1208.
struct CodeGuess {
  bool cyrillic = false;
  CodeNumber code = 0;
};

// Weighs the sample in every built-in code, 1251 and UTF-8 as Bulgarian and
// as Russian text against English. Where a code with case gives it the same
// letters as the best code without (850, 852), the one with case wins; where
// two codes read it alike, 1251 before 1250 unless bytes at 1250's box
// positions stand next to each other, then the lower number.
CodeGuess GuessCode(std::string_view sample);

}  // namespace kaldo
