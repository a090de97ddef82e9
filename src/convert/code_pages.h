// The code pages the built-in codes are built on: the character each byte
// means in them. The tables are generated (code_pages.cpp).
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace kaldo {

// The meaning of a byte that means nothing.
inline constexpr char32_t kNoMeaning = 0xFFFFFFFF;

struct CodePage {
  std::string_view name;  // as iconv names it: "CP866", "MIK", "ISO-8859-5", ...
  std::array<char32_t, 256> characters;
};

// CP866, MIK, ISO-8859-5, KOI8-R, CP850, CP852 and CP1251.
std::span<const CodePage> CodePages();

}  // namespace kaldo
