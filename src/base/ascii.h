// Small helpers on bytes and texts: the bytes that end lines and data, the
// longest line, ASCII upper case, sets of bytes, and lines each ended by CR LF.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kaldo {

inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';
// Ends the data of a file that is read as text.
inline constexpr char kEndOfData = '\x1A';

// The longest line read from a file, and the longest line of an 8-bit code.
inline constexpr std::size_t kMaxLineLength = 32766;

// A byte of a text as the number it is, 0 to 255.
constexpr unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// A byte of a name on a line of its own: one below 20h, and 7Fh, as "?", so
// that the line stays one line and sends a terminal no control.
constexpr char Printable(char c) { return Byte(c) < 0x20 || c == 0x7F ? '?' : c; }

// a to z as A to Z; every other byte stays.
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

// The text without the blanks before and after it.
constexpr std::string_view WithoutOuterBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether each byte value is in the set.
using ByteSet = std::array<bool, 256>;

// The set of the bytes of the texts.
constexpr ByteSet MakeByteSet(std::initializer_list<std::string_view> texts) {
  ByteSet set{};
  for (std::string_view text : texts)
    for (char c : text) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// The first of lines each ended by CR LF, without its line end; `lines` moves
// past both. A last line without CR LF is taken whole.
constexpr std::string_view TakeFirstLine(std::string_view& lines) {
  const std::size_t end = std::min(lines.find("\r\n"), lines.size());
  const std::string_view line = lines.substr(0, end);
  lines.remove_prefix(std::min(end + 2, lines.size()));
  return line;
}

}  // namespace kaldo
