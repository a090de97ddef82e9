// Custom table files: 76 bytes that define code number 0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/code_tables.h"

namespace kaldo {

// The bytes of a table file that make its code table; bytes after them are
// never read.
inline constexpr std::size_t kTableFileLength = kTableLength - 1;

// The code table of a table file's first 76 bytes: "?" and the bytes, 77 in
// all, every byte value taken unchanged. Empty for fewer than 76 bytes.
std::string TableFromFile(std::string_view bytes);

}  // namespace kaldo
