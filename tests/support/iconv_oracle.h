// The C library's converter as an oracle for the code pages: text from one
// of its encodings into another.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace kaldo_test {

// Whether iconv knows the conversion.
inline bool IconvHas(const char* from, const char* to) {
  const iconv_t descriptor = iconv_open(to, from);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(descriptor);
  return true;
}

// The text converted; nothing when iconv lacks the conversion or a character
// of the text.
inline std::optional<std::string> Iconv(const char* from, const char* to, std::string_view text) {
  const iconv_t descriptor = iconv_open(to, from);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text), out(4 * text.size() + 16, '\0');
  char* inAt = in.data();
  char* outAt = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t done = iconv(descriptor, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(descriptor);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kaldo_test
