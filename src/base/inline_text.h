// A short text held in the object itself rather than pointed to: a table of
// them is constant data, with no address to fix up when the program loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kaldo {

template <std::size_t Capacity>
struct InlineText {
  static_assert(Capacity < 256);

  char bytes[Capacity]{};
  std::uint8_t size = 0;

  constexpr InlineText() = default;
  // Made while compiling only; a text longer than the capacity fails the build.
  template <std::size_t N>
  consteval InlineText(const char (&text)[N]) : InlineText(std::string_view(text, N - 1)) {}
  consteval InlineText(std::string_view text) : size(static_cast<std::uint8_t>(text.size())) {
    if (text.size() > Capacity) TooLong();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = text[i];
  }

  constexpr std::string_view view() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return view(); }

 private:
  static void TooLong() {}
};

}  // namespace kaldo
