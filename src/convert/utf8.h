// Lines into and out of UTF-8 (code 1208), character by character through the
// meanings of an 8-bit code.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "convert/code_meanings.h"

namespace kaldo {

// The most bytes the UTF-8 form of one byte's meaning takes: every meaning,
// U+FFFD included, is among the first 65536 characters.
inline constexpr std::size_t kUtf8BytesPerByte = 3;

// The UTF-8 form of each byte's meaning, U+FFFD for a byte that means
// nothing: bytes 0 to 2 the form, byte 3 its length.
struct Utf8Forms {
  std::array<std::array<char, 4>, 256> forms{};
  bool asciiKeeps = false;  // every byte below 80h is its own form
};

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

}  // namespace kaldo
