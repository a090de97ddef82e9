// Telling the code of each line of a text made by joining others (a mailbox,
// logs written by different programs): runs of lines, each in a code of its
// own.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "convert/code_tables.h"
#include "guess/guesser.h"

namespace kaldo {

// `lines` lines in one code; `cyrillic` false where none of them told a code
// and none was told before them that can read them: `code` is then the one
// they cost least in.
struct LineRun {
  std::size_t lines = 0;
  bool cyrillic = false;
  CodeNumber code = 0;
};

// Each line is weighed in every candidate code (the built-in codes and 1208,
// where the line is well-formed UTF-8), and the cheapest way through the
// lines is taken where every change of code costs kChangeCost more than
// staying: a line too short to tell keeps the code of the lines around it.
// Each run so found is then guessed as a whole (GuessCode, which tells
// codes that read its letters alike apart); a run without Cyrillic text
// takes the code of the run before it (of `before` where given, else of the
// run after it) where that code can read it (UTF-8 only well-formed UTF-8),
// and runs of one code are joined. The runs cover the lines
// in order.
std::vector<LineRun> GuessLineRuns(std::span<const std::string_view> lines, GuessScratch& scratch,
                                   std::span<const CodeNumber> candidates = {}, CodeNumber before = -1);

// The lines of a sample as a file holds them: ended by LF, CR LF or CR; a
// last line without an end counts too.
std::vector<std::string_view> SplitLines(std::string_view sample);

}  // namespace kaldo
