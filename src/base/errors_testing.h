// For tests: the source file numbers of the locations.
#pragma once

#include <string_view>

namespace kaldo {

// The number that a location gives the source file of this path (only its
// last name counts); 0 for a file without one.
unsigned SourceFileNumber(std::string_view path);

}  // namespace kaldo
