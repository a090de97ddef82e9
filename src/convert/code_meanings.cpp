// The meaning of every byte of a code, and the byte for a character in it.
#include "convert/code_meanings.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"

namespace kaldo {

namespace {

// The characters of table positions 2 to 32; those of 33 to 63 are the same
// letters small, 20h further on.
constexpr std::u32string_view kCapitals = U"УЕИШЩКСДЗЦЬЯАОЖГТНВМЧЮЙЪЭФХПРЛБ";
constexpr std::u32string_view kBoxPieces = U"┌┬┐├┼┤└┴┘│─";
constexpr char32_t kSmallOffset = U'а' - U'А';
constexpr std::size_t kYeryPosition = 63;  // Ы; positions counted from 0
constexpr std::size_t kNumberPosition = 65;  // "#" or the No sign
constexpr std::size_t kFirstBoxPosition = 66;

// The character of a table position (counted from 0).
char32_t PositionCharacter(std::string_view table, std::size_t position) {
  if (position == 0) return U'?';
  if (position <= kCapitals.size()) return kCapitals[position - 1];
  if (position <= 2 * kCapitals.size()) return kCapitals[position - 1 - kCapitals.size()] + kSmallOffset;
  if (position == kYeryPosition) return U'Ы';
  if (position == kNumberPosition && table[position] != '#') return U'№';
  if (position < kFirstBoxPosition) return U'#';
  return kBoxPieces[position - kFirstBoxPosition];
}

// The characters of the code page a code is built on; ASCII for code 7, a
// table file and every other code.
Meanings BasePage(CodeNumber code) {
  const std::string_view name = BasePageName(code);
  for (const CodePage& page : CodePages()) {
    if (page.name == name) return page.characters;
  }
  Meanings ascii;
  for (std::size_t byte = 0; byte < ascii.size(); ++byte) ascii[byte] = byte < 0x80 ? char32_t(byte) : kNoMeaning;
  return ascii;
}

std::size_t PositionsOf(std::string_view table) { return std::min(table.size(), kTableLength); }

void SetByte(CodeBytes& bytes, char32_t c, char byte) {
  if (c < bytes.low.size()) {
    bytes.low[c] = byte;
    return;
  }
  if (c > 0xFFFF) return;
  std::uint8_t& page = bytes.pageOf[c >> 8];
  if (page == 0) {
    page = static_cast<std::uint8_t>(bytes.pages.size());
    bytes.pages.emplace_back().fill('?');
  }
  bytes.pages[page][c & 0xFF] = byte;
}

}  // namespace

std::string_view BasePageName(CodeNumber code) {
  switch (code) {
    case 1: return "CP866";
    case 4: return "MIK";
    case 6: return "ISO-8859-5";
    case 8: return "KOI8-R";
    case 850: return "CP850";
    case 852: return "CP852";
    case 1250:
    case 1251: return "CP1251";
    default: return {};
  }
}

std::array<char32_t, 256> MeaningsOf(CodeNumber code, std::string_view table) {
  Meanings meanings = BasePage(code);
  // From the last position down, so that the lowest one holding a byte wins.
  for (std::size_t position = PositionsOf(table); position-- > 0;)
    meanings[Byte(table[position])] = PositionCharacter(table, position);
  return meanings;
}

CodeBytes BytesOf(CodeNumber code, std::string_view table) {
  CodeBytes bytes;
  bytes.low.fill('?');
  bytes.pages.emplace_back().fill('?');
  std::array<bool, 256> held{};
  for (std::size_t position = 0; position < PositionsOf(table); ++position) held[Byte(table[position])] = true;
  // Each step may overwrite the one before: the code page's bytes (the
  // lowest wins), then the table's positions (the lowest wins).
  const Meanings page = BasePage(code);
  for (std::size_t byte = page.size(); byte-- > 0;) {
    if (!held[byte] && page[byte] != kNoMeaning) SetByte(bytes, page[byte], static_cast<char>(byte));
  }
  for (std::size_t position = PositionsOf(table); position-- > 1;) {
    if (table[position] != '?') SetByte(bytes, PositionCharacter(table, position), table[position]);
  }
  // The letters the tables lack, written as Russian is where they are not
  // at hand.
  constexpr std::array<std::pair<char32_t, char32_t>, 3> kNearest{{{U'ы', U'Ы'}, {U'Ё', U'Е'}, {U'ё', U'е'}}};
  for (const auto& [letter, nearest] : kNearest) {
    if (!HasByteFor(bytes, letter)) SetByte(bytes, letter, ByteFor(bytes, nearest));
  }
  bytes.asciiKeeps = true;
  for (char32_t c = 0; c < 0x80; ++c) {
    if (Byte(ByteFor(bytes, c)) != c) bytes.asciiKeeps = false;
  }
  return bytes;
}

}  // namespace kaldo
