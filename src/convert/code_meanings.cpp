// The meaning of every byte of a code, and the byte for a character in it.
#include "convert/code_meanings.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"

namespace kaldo {

namespace {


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

void AddPlainForms(CodeBytes& bytes) {
  for (const PlainForm& form : kPlainForms) {
    if (!HasByteFor(bytes, form.mark) && HasByteFor(bytes, form.plain))
      SetByte(bytes, form.mark, ByteFor(bytes, form.plain));
  }
}

}  // namespace kaldo
