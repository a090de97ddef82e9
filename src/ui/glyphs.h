// How the terminal shows a cell: the code page 437 glyph of its byte in the
// character set of the user's locale.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kaldo {

struct Glyph {
  unsigned char length = 0;
  char bytes[4] = {};
};

struct GlyphTable {
  std::array<Glyph, 256> bytes{};    // by cell byte
  std::array<Glyph, 256> letters{};  // the letters U+0400 to U+04FF of UTF-8 pairs
};

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG) by its
// nl_langinfo name; the C locale's ASCII where that locale is not there.
std::string LocaleCodeset();

// Each byte as its code page 437 glyph in the character set named, where
// that lacks it an ASCII stand-in (box pieces as "+", "-" and "|", anything
// else as "?"); each Cyrillic letter the same way, "?" where the set lacks it.
void BuildGlyphs(std::string_view codeset, GlyphTable& table);

}  // namespace kaldo
