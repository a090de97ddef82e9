// Plain text on standard output, without the console: for the answers that
// Linux tools give to --help and --version.
#pragma once

#include <string_view>

namespace kaldo {

// Writes the text to standard output as it is and ends with status 0.
[[noreturn]] void EndWithPlainText(std::string_view text);

}  // namespace kaldo
