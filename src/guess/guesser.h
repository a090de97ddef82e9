// Telling which code a sample of text is in, from the letter statistics of
// Bulgarian, Russian and English.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "convert/code_tables.h"

namespace kaldo {

// `cyrillic` false: the sample holds no Cyrillic text (empty, or English);
// else `code` is the code it reads best in: a built-in code, 1251 or 1208;
// or 1200, which is told by its form, whatever its letters.
struct CodeGuess {
  bool cyrillic = false;
  CodeNumber code = 0;
  // The best reading that gives the sample other letters, `other`, comes too
  // close to `code` to tell them apart.
  bool unsure = false;
  CodeNumber other = 0;
};

// The counts a guess works in, sized to the samples guessed so far and left
// zero by every guess: one serves any number of guesses one after another,
// and each thread that guesses needs one of its own.
class GuessScratch {
 public:
  GuessScratch();
  ~GuessScratch();
  GuessScratch(const GuessScratch&) = delete;
  GuessScratch& operator=(const GuessScratch&) = delete;

  struct Counts;
  std::unique_ptr<Counts> counts;
};

// UTF-16 is told by a byte order mark at the start, or by its units: each
// with the high byte 00h or 04h (Latin and Cyrillic) and a character of
// text. Any other sample (a UTF-8 byte order mark at its start left out
// where it is well-formed UTF-8) is weighed in every built-in code, 1251 and UTF-8
// (where it is well-formed UTF-8) as Bulgarian and as Russian text against
// English; a sample that reads as English is weighed again by its Cyrillic
// words alone. Where a code with case gives it the same
// letters as the best code without (850, 852), the one with case wins; where
// two codes read it alike, 1251 before 1250 unless bytes at 1250's box
// positions stand next to each other, then the lower number. Unsure where
// the best reading with other letters costs less than kUnsureMargin more.
// Pure: the same sample gets the same guess, on any thread.
// `candidates` limits the codes it may answer (none: every one it can).
CodeGuess GuessCode(std::string_view sample, GuessScratch& scratch, std::span<const CodeNumber> candidates = {});
// The same with a scratch of its own, for a single guess.
CodeGuess GuessCode(std::string_view sample, std::span<const CodeNumber> candidates = {});

// Whether the sample is UTF-16: it begins with a byte order mark, or it is
// little-endian Latin and Cyrillic text, every unit's high byte 00h or 04h
// and every unit a character of text (no control character but tab, LF, FF,
// CR and 1Ah; an odd last byte aside).
bool IsUtf16(std::string_view sample);

// Whether the guess can answer the code: a built-in code, 1251, 1208 or 1200.
bool CanBeGuessed(CodeNumber code);

}  // namespace kaldo
