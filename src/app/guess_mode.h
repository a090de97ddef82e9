// kaldo --guess FILE...: which code each file is in, one line per file on
// standard output, and nothing drawn.
#pragma once

#include <span>
#include <string>

#include "convert/code_tables.h"

namespace kaldo {

// "NAME: CODE LABEL", "NAME: ? CODE LABEL or CODE LABEL" (unsure), "NAME: -
// no Cyrillic text" or "NAME: MESSAGE" for each file ("-", and no file at
// all, are standard input). Exit status 0 when every file got a code, 1 when
// some had no Cyrillic text or an unsure guess, 2 when some could not be
// read.
// Only the `candidates` are guessed (none: every code).
[[noreturn]] void TellCodes(std::span<const std::string> files, std::span<const CodeNumber> candidates);

// kaldo --lines --guess FILE...: the runs of lines in one code of each file,
// "NAME:FIRST-LAST: CODE LABEL" (or "- no Cyrillic text", where no line told
// a code), from its first kSampleSize bytes; the lines and the exit status
// otherwise as TellCodes.
[[noreturn]] void TellLineCodes(std::span<const std::string> files, std::span<const CodeNumber> candidates);

}  // namespace kaldo
