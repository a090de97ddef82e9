/*
 * Fills the lookup table that turns a screen cell's byte into the bytes sent to the terminal. A
 * byte first becomes a UTF-16 code unit, which is then written as UTF-8 or passed through iconv
 * into the locale's character set. What the set cannot show becomes one ASCII character, so no
 * entry is left empty. LocaleCodeset supplies a set name in the form that BuildGlyphs takes.
 */
#include "ui/glyphs.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstddef>

namespace kaldo {
namespace {

// Code page 437 glyphs of the bytes 0 to 31 and 128 to 255; 127 is U+2302.
constexpr std::array<char16_t, 32> kLowGlyphs{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Indexed by byte - 128: byte 196 is entry 68, U+2500, the single horizontal line.
constexpr std::array<char16_t, 128> kHighGlyphs{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The byte must be below 256, since the last table is indexed without a check.
char16_t GlyphOf(unsigned byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return u'\u2302';
  if (byte < 128) return static_cast<char16_t>(byte);
  return kHighGlyphs[byte - 128];
}

// U+2500 becomes E2 94 80. Three bytes are enough, as a char16_t ends at U+FFFF.
Glyph Utf8Of(char16_t u) {
  if (u < 0x80) return {1, {static_cast<char>(u)}};
  if (u < 0x800) return {2, {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))}};
  return {3, {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))}};
}

// The ASCII stand-in of a glyph that the locale's set lacks: box pieces as
// lines and crosses, anything else as "?".
char StandIn(char16_t u) {
  // The double lines U+2550 and U+2551 lie inside the range tested for "+", so they must be picked
  // out first.
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u == 0x2500 || u == 0x2550) return '-';
  if (u >= 0x250C && u <= 0x256C) return '+';
  return '?';
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A character in the locale's set through the converter from UTF-8; the
// stand-in where the set lacks it, or would write it with a control byte
// (a shift in a stateful set).
Glyph InLocaleSet(iconv_t converter, char16_t u, char standIn) {
  Glyph utf8 = Utf8Of(u);
  Glyph out;
  char* in = utf8.bytes;
  std::size_t inLeft = utf8.length;
  char* to = out.bytes;
  std::size_t outLeft = sizeof out.bytes;
  // The first iconv call puts the converter, shared by all glyphs, back in its initial state. The
  // last one writes out any closing shift, so that the control byte test below sees it too.
  bool converted = converter != kNoConverter && iconv(converter, nullptr, nullptr, nullptr, nullptr) == 0 &&
                   iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) &&
                   iconv(converter, nullptr, nullptr, &to, &outLeft) != static_cast<std::size_t>(-1) &&
                   inLeft == 0 && to != out.bytes;
  out.length = static_cast<unsigned char>(to - out.bytes);
  for (int i = 0; converted && i < out.length; ++i)
    converted = static_cast<unsigned char>(out.bytes[i]) >= 32 && out.bytes[i] != 127;
  return converted ? out : Glyph{1, {standIn}};
}

}  // namespace

void BuildGlyphs(std::string_view codeset, GlyphTable& table) {
  const bool utf8 = codeset == "UTF-8";
  const std::string name(codeset);
  const iconv_t converter = utf8 ? kNoConverter : iconv_open(name.c_str(), "UTF-8");
  for (unsigned b = 0; b < 256; ++b) {
    const char16_t u = GlyphOf(b);
    // The glyph is tested, not the byte: byte 0 shows as a plain blank, while byte 127 is U+2302
    // and needs converting.
    const bool ascii = u >= 32 && u < 127;
    table.bytes[b] = ascii || utf8 ? Utf8Of(u) : InLocaleSet(converter, u, StandIn(u));
  }
  for (unsigned i = 0; i < 256; ++i) {
    const auto u = static_cast<char16_t>(0x400 + i);
    table.letters[i] = utf8 ? Utf8Of(u) : InLocaleSet(converter, u, '?');
  }
  if (converter != kNoConverter) iconv_close(converter);
}

std::string LocaleCodeset() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  // Copied before freelocale, because the returned text may belong to the locale object.
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

}  // namespace kaldo
