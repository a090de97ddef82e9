// The four settings of a run and what is read from them: the request that a
// conversion carries out.
#pragma once

#include <string>
#include <vector>

#include "convert/code_tables.h"
#include "words/options.h"

namespace kaldo {

struct ConversionRequest {
  std::string sourceName, destinationName;              // as the file system gets them
  std::string sourceShown, destinationShown;            // as the screen shows them
  std::string sourceCodeField, destinationCodeField;
  CodeNumber sourceCode = 0, destinationCode = 0;
  bool guessSource = false;  // the source code field is "?" or "auto": the code is told from the source
  bool guessLines = false;   // it is "??" or "auto-lines": the code of each line is told
  std::string sourceTableName, destinationTableName;   // code fields without outer blanks
  // "-" on the command line: standard input, standard output (a filter).
  bool sourceIsStandard = false, destinationIsStandard = false;
  // Handles opened already, which the run takes over and closes (-1: none;
  // the file is opened by its name): a file of a tree, a temporary file.
  int sourceHandle = -1, destinationHandle = -1;
  // A NUL byte outside UTF-16, or data after the end-of-file byte, ends the
  // run as text that is not text (the file is left alone, never converted).
  bool refusesNotText = false;
  LineEnds lineEnds = LineEnds::Unchanged;
  bool strict = false;  // the first character the destination lacks ends the run
  std::vector<CodeNumber> guessCodes;  // --codes: the codes the guess may answer; none: every one
};

}  // namespace kaldo
