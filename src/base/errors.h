// Error numbers, their messages, and the location "XXXX:XXXX" of a failing
// call. Every module reports its failures through FatalError (ending.h).
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace kaldo {

using ErrorNumber = std::uint16_t;
// The place in the program's code from which a failing operation was called.
using Site = std::source_location;

// The message of an error number; "Unprintable error" for a number without one.
std::string_view ErrorMessageFor(ErrorNumber number);

// "XXXX:XXXX": the number of the source file of the call, then its line, in
// upper-case hex.
std::string FormatLocation(const Site& site);

}  // namespace kaldo
