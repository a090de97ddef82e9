// Plain text on standard output, without the console: for the answers that
// Linux tools give to --help, --version and --guess. A reader of standard
// output that has gone ends the program by SIGPIPE, as it ends any filter.
#pragma once

#include <string_view>

#include "base/errors.h"

namespace kaldo {

// Writes the text to standard output as it is; a write that fails ends it,
// and its error number is returned (52 where standard output was closed at
// start), else 0.
ErrorNumber WritePlainText(std::string_view text);

// Writes the text of an answer after which the program ends; standard
// output closed at start is the failure 52 to report (named "-"), as a
// channel that is not open, the console turned to standard error first.
Failure WriteFinalPlainText(std::string_view text);

// Writes report text to standard output or standard error (the descriptor
// 1 or 2) as it is; a reader that has gone records SIGPIPE as the pending
// ending signal. The error number of a failed write, else 0.
ErrorNumber WriteReportText(int descriptor, std::string_view text);

// Whether standard error is a terminal (where a progress line is shown).
bool StandardErrorIsTerminal();

}  // namespace kaldo
