// Plain text on standard output, without the console: for the answers that
// Linux tools give to --help, --version and --guess. A reader of standard
// output that has gone ends the program by SIGPIPE, as it ends any filter.
#pragma once

#include <string_view>

namespace kaldo {

// Writes the text to standard output as it is; a write that fails ends it.
void WritePlainText(std::string_view text);

// Writes the text, then ends with status 0.
[[noreturn]] void EndWithPlainText(std::string_view text);

}  // namespace kaldo
