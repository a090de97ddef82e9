// Lines into and out of UTF-8 (code 1208), character by character through the
// meanings of an 8-bit code; and UTF-16 (code 1200), to and from UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/scan/byte_map.h"
#include "convert/code_meanings.h"

namespace kaldo {

// The most bytes the UTF-8 form of one byte's meaning takes: every meaning,
// U+FFFD included, is among the first 65536 characters.
inline constexpr std::size_t kUtf8BytesPerByte = 3;

// The UTF-8 form of each byte's meaning, U+FFFD for a byte that means
// nothing.
Utf8Forms Utf8FormsOf(const Meanings& meanings);

// The UTF-8 form of c (at most U+10FFFF, no surrogate) at `out`, which has
// room for 4 bytes; gives its length.
constexpr char Utf8Byte(char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); }
constexpr std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = Utf8Byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = Utf8Byte(0xC0 | c >> 6);
    out[1] = Utf8Byte(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = Utf8Byte(0xE0 | c >> 12);
    out[1] = Utf8Byte(0x80 | (c >> 6 & 0x3F));
    out[2] = Utf8Byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = Utf8Byte(0xF0 | c >> 18);
  out[1] = Utf8Byte(0x80 | (c >> 12 & 0x3F));
  out[2] = Utf8Byte(0x80 | (c >> 6 & 0x3F));
  out[3] = Utf8Byte(0x80 | (c & 0x3F));
  return 4;
}

// The character of the well-formed UTF-8 sequence that `bytes` begins with,
// and its length; 0 when they begin none (a continuation byte, an overlong
// form, a surrogate, beyond U+10FFFF, a sequence cut short, or no bytes).
std::size_t DecodeUtf8(std::string_view bytes, char32_t& c);

// Whether the bytes are well-formed UTF-8 (ASCII included). `cut`: they are
// the first part of a longer text, so a sequence cut short at their end is
// no fault.
bool IsWellFormedUtf8(std::string_view bytes, bool cut);

// The line in UTF-8, built in `out` (which only grows); a view of `out`.
std::string_view ToUtf8(const Utf8Forms& forms, std::string_view line, std::string& out);

// The UTF-8 line in the code: each character its byte there ("..." for "…"
// where the code lacks it), or "?" where the code lacks it; each byte that
// begins no well-formed sequence one "?". Each such "?" is counted in
// `missing`. Built in `out` (which only grows); a view of `out`, never longer
// than the line.
std::string_view FromUtf8(const CodeBytes& bytes, std::string_view line, std::string& out,
                          MissingCharacters& missing);

// UTF-16 as written: little-endian, each unit its low byte first. A line in
// UTF-16 is built from its UTF-8 form or from the meanings of an 8-bit code;
// UTF-16 is read by turning its units into UTF-8 before the line rules, so
// that CR, LF, NUL and 1Ah are the units U+000D, U+000A, U+0000 and U+001A.

// The unit of each byte's meaning, U+FFFD for a byte that means nothing.
struct Utf16Units {
  std::array<std::array<char, 2>, 256> units{};
};

Utf16Units Utf16UnitsOf(const Meanings& meanings);

// The line in UTF-16, built in `out` (which only grows); a view of `out`.
std::string_view ToUtf16(const Utf16Units& units, std::string_view line, std::string& out);

// The UTF-8 line in UTF-16: each character its unit or its surrogate pair;
// each byte that begins no well-formed sequence one "?", counted in
// `missing`. Built in `out` (which only grows); a view of `out`.
std::string_view Utf8ToUtf16(std::string_view line, std::string& out, MissingCharacters& missing);

// What stands in the UTF-8 of read UTF-16 for a unit that is no character
// (an unpaired surrogate) and for an odd last byte: a byte that begins no
// UTF-8 sequence, so that it becomes one "?" wherever ill-formed UTF-8 does.
inline constexpr char kNoUnit = '\xFF';

// The UTF-8 of the UTF-16 units in `bytes` (big-endian when `bigEndian`) at
// `out`, which has room for 3 bytes per 2 of them and one more; gives its
// length, and in `read` how many bytes were used. A unit or surrogate pair
// cut short by the end of the bytes is left unread, unless the data `ended`
// there: then an odd last byte and an unpaired surrogate are each kNoUnit.
std::size_t Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool ended, char* out, std::size_t& read);

// How many UTF-16 units the UTF-8 of read UTF-16 stands for (kNoUnit one).
std::size_t Utf16Length(std::string_view utf8);

// The UTF-8 of read UTF-16 with each kNoUnit as "?", counted in `missing`:
// UTF-16 into UTF-8. Built in `out` (which only grows); a view of `out`.
std::string_view WithoutNoUnits(std::string_view utf8, std::string& out, MissingCharacters& missing);

}  // namespace kaldo
