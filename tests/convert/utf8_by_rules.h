// A UTF-8 line into an 8-bit code by the rules alone, a character at a time:
// each well-formed character its byte in the code ("..." for a "…" it lacks,
// "?" where it lacks one), each byte that begins none one "?", `counted`
// going up for each "?" but those of "?"; and a line of an 8-bit code into
// UTF-8, each byte the form of its meaning (U+FFFD where it means nothing).
// The fast ways are held against them.
#pragma once

#include <string>
#include <string_view>

#include "convert/code_meanings.h"
#include "convert/utf8.h"

namespace kaldo_test {

inline std::string FromUtf8ByRules(const kaldo::CodeBytes& bytes, std::string_view line, std::size_t& counted) {
  std::string converted;
  for (std::size_t at = 0; at < line.size();) {
    char32_t c = 0;
    const std::size_t length = kaldo::DecodeUtf8(line.substr(at), c);
    const char byte = length == 0 ? '?' : kaldo::ByteFor(bytes, c);
    if (length > 0 && c == kaldo::kEllipsis && byte == '?') {
      converted += "...";
    } else {
      converted += byte;
      if (byte == '?' && (length == 0 || c != U'?')) ++counted;
    }
    at += length == 0 ? 1 : length;
  }
  return converted;
}

inline std::string ToUtf8ByRules(const kaldo::Meanings& meanings, std::string_view line) {
  std::string converted;
  for (char b : line) {
    const char32_t meaning = meanings[static_cast<unsigned char>(b)];
    char form[4];
    converted.append(form, kaldo::EncodeUtf8(meaning == kaldo::kNoMeaning ? 0xFFFD : meaning, form));
  }
  return converted;
}

}  // namespace kaldo_test
