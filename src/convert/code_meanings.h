// The meaning of every byte of a code, the byte for a character in it, and
// the "?" counted for what it lacks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/code_pages.h"
#include "convert/code_tables.h"

namespace kaldo {

// The characters of table positions 1 to 31; those of 32 to 62 are the same
// letters small, 20h further on.
// (Arrays rather than views, which unoptimised builds keep as data.)
inline constexpr char32_t kCapitals[] = U"УЕИШЩКСДЗЦЬЯАОЖГТНВМЧЮЙЪЭФХПРЛБ";
inline constexpr char32_t kBoxPieces[] = U"┌┬┐├┼┤└┴┘│─";

// The character of a table position (counted from 0).
constexpr char32_t PositionCharacter(std::string_view table, std::size_t position) {
  constexpr char32_t kSmallOffset = U'а' - U'А';
  if (position == 0) return U'?';
  if (position < kFirstSmallPosition) return kCapitals[position - kFirstCapitalPosition];
  if (position < kYeryPosition) return kCapitals[position - kFirstSmallPosition] + kSmallOffset;
  if (position == kYeryPosition) return U'Ы';
  if (position == kNumberSignPosition && table[position] != '#') return U'№';
  if (position < kFirstBoxPosition) return U'#';
  return kBoxPieces[position - kFirstBoxPosition];
}

// The name the system's converters know the code page by that a built-in
// code is built on ("CP866" for 1, "MIK" for 4 ...); none for code 7 (ASCII)
// and every other code.
constexpr std::string_view BasePageName(CodeNumber code) {
  for (const CodeRow& row : kCodeRows) {
    if (row.number == code) return row.basePage;
  }
  return {};
}

// The characters of the code page a code is built on; ASCII for code 7, a
// table file and every other code.
constexpr Meanings BasePage(CodeNumber code) {
  const std::string_view name = BasePageName(code);
  for (const CodePage& page : kCodePages) {
    if (!name.empty() && page.name.view() == name) return page.characters;
  }
  Meanings ascii{};
  for (std::size_t byte = 0; byte < ascii.size(); ++byte) ascii[byte] = byte < 0x80 ? char32_t(byte) : kNoMeaning;
  return ascii;
}

// The character each byte means in a code, given its 77-byte table (built
// in, or read from a table file for code 0): the character of the lowest
// table position that holds the byte (position 66 is the No sign where it
// holds a byte other than "#"); else its character in the code page the code
// is built on: 1 CP866, 4 MIK, 6 ISO-8859-5, 8 KOI8-R, 850 CP850, 852 CP852,
// 1250 and 1251 CP1251; in code 7 and a table file, ASCII (80h-FFh mean
// nothing).
constexpr Meanings MeaningsOf(CodeNumber code, std::string_view table) {
  Meanings meanings = BasePage(code);
  // From the last position down, so that the lowest one holding a byte wins.
  for (std::size_t position = std::min(table.size(), kTableLength); position-- > 0;)
    meanings[static_cast<unsigned char>(table[position])] = PositionCharacter(table, position);
  return meanings;
}

// The byte for each character in a code, built once per run: straight for
// the first 2048 characters (those of one or two UTF-8 bytes), in pages of
// 256 for the others up to U+FFFF.
struct CodeBytes {
  std::array<char, 0x800> low{};
  std::array<std::uint8_t, 256> pageOf{};  // the character's bits 8-15: its page; page 0 is all "?"
  std::vector<std::array<char, 256>> pages;
  bool asciiKeeps = false;  // every character below 80h is its own byte
};

// For each character: the byte of the lowest table position whose character
// it is (a "?" there: the code lacks it); else a byte that the table does
// not hold and that means it in the code page (the lowest such); else, for ы,
// Ё and ё, the byte of Ы, Е and е. "?" for every other character.
CodeBytes BytesOf(CodeNumber code, std::string_view table);

// The byte for c in the code; "?" where the code lacks it (and for "?").
inline char ByteFor(const CodeBytes& bytes, char32_t c) {
  if (c < bytes.low.size()) return bytes.low[c];
  if (c > 0xFFFF) return '?';
  return bytes.pages[bytes.pageOf[c >> 8]][c & 0xFF];
}

// Whether the code has a byte for c.
inline bool HasByteFor(const CodeBytes& bytes, char32_t c) { return c == U'?' || ByteFor(bytes, c) != '?'; }

// The "?" written for what the destination code cannot hold, counted as a
// conversion writes them, with the first of them told apart. Every kind of
// conversion counts here; a "?" that the tables give by position, or that
// stood in the source, is none of them.
struct MissingCharacters {
  std::size_t count = 0;
  // The first one: its character, or kNoMeaning for a byte that means
  // nothing or begins no well-formed sequence, then `firstByte` is that byte.
  char32_t first = 0;
  std::uint8_t firstByte = 0;
};

// One more "?" for the character c (kNoMeaning: for `byte`, which means
// nothing or begins no well-formed sequence).
inline void CountMissing(MissingCharacters& missing, char32_t c, std::uint8_t byte = 0) {
  if (missing.count++ == 0) {
    missing.first = c;
    missing.firstByte = byte;
  }
}

// The plain forms written for the typographic marks that a code lacks: « » „
// “ ” ″ as ", ‹ › ‚ ‘ ’ ′ as ', the dashes and the minus as -, № as N, the
// no-break space as a blank, • as *; … as three dots (kEllipsis: the one
// plain form longer than its mark).
struct PlainForm {
  char32_t mark;
  char32_t plain;
};
inline constexpr PlainForm kPlainForms[] = {
    {U'«', U'"'},  {U'»', U'"'},  {U'„', U'"'},  {U'“', U'"'}, {U'”', U'"'}, {U'″', U'"'},
    {U'‹', U'\''}, {U'›', U'\''}, {U'‚', U'\''}, {U'‘', U'\''}, {U'’', U'\''}, {U'′', U'\''},
    {U'–', U'-'},  {U'—', U'-'},  {U'‒', U'-'},  {U'−', U'-'},  {U'№', U'N'}, {0xA0, U' '},
    {U'•', U'*'},
};
inline constexpr char32_t kEllipsis = U'…';

// The typographic marks that the code lacks get the byte of their plain form
// (kPlainForms) where it has that (N is a letter in code 7, so № stays
// lacking there).
void AddPlainForms(CodeBytes& bytes);

}  // namespace kaldo
