// Bytes mapped many at a time: each byte through a table of 256, and the
// short characters of UTF-8 through a table of the first 2048. In words or
// in vectors where the processor has them; scan_way_testing.h chooses
// narrower ways.
#pragma once

#include <cstddef>
#include <string_view>

namespace kaldo {

// Each byte of `bytes` through the 256 entries of `map`, put at `out` (as
// many bytes, apart from them). `lowHalfChanges` tells that some byte below
// 80h does not map to itself; else the vectors look up only those from 80h.
void MapEachByte(const unsigned char* map, bool lowHalfChanges, std::string_view bytes, char* out);


// The run of UTF-8 that text begins with, made of ASCII and two-byte
// characters (U+0080 to U+07FF), each put at `to` as its entry in
// `firstCharacters`, the byte for each of the first 2048 characters; the
// Cyrillic letters (U+0400 to U+047F, lead bytes D0h and D1h) and ASCII in
// vectors where there are. It ends before the first byte that begins
// anything else and before a sequence cut short by the end of the text.
// `asciiChanges` tells that some character below 80h is not its own entry.
// `to` has room for the text and kUtf8RunSpare bytes more, which may be
// written too. How many bytes it read and how many it put.
inline constexpr std::size_t kUtf8RunSpare = 32;
struct Utf8Run {
  std::size_t read, written;
};
Utf8Run MapTwoByteUtf8(const char* firstCharacters, bool asciiChanges, std::string_view text, char* to);

}  // namespace kaldo
