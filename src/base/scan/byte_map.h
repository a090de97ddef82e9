// Bytes mapped many at a time: each byte through a table of 256, the short
// characters of UTF-8 through a table of the first 2048, and each byte into
// its UTF-8 form. In words or in vectors where the processor has them;
// scan_way_testing.h chooses narrower ways.
#pragma once

#include <array>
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

// The UTF-8 form of each of 256 bytes: bytes 0 to 2 the form, byte 3 its
// length (1 to 3); and what the vectors take from the forms (DeriveUtf8Steps).
struct Utf8Forms {
  std::array<std::array<char, 4>, 256> forms{};
  bool asciiKeeps = false;  // every byte below 80h is its own form
  // Of each byte from 80h on whose form has two bytes, its lead and its
  // trail; a lead of 0 for every other.
  std::array<unsigned char, 128> leads{}, trails{};
  // Of each sixteen bytes from 80h on (those of a high nibble, 8 to 15)
  // whose forms have two bytes, one lead and trails that count up from the
  // first byte's: the lead and that first trail; a lead of 0 for every other.
  std::array<unsigned char, 16> nibbleLeads{}, nibbleTrails{};
};

// Fills in what the vectors take from the forms.
void DeriveUtf8Steps(Utf8Forms& forms);

// Each byte of `bytes` as its form, put at `to` while the forms fit in
// `room` bytes: nothing is written beyond them, and no form is cut. ASCII
// that keeps and the two-byte forms in vectors where there are. How many
// bytes it read and how many it put.
Utf8Run PutUtf8Forms(const Utf8Forms& forms, std::string_view bytes, char* to, std::size_t room);

}  // namespace kaldo
