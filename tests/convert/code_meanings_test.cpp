#include "convert/code_meanings.h"

#include <gtest/gtest.h>

#include <string>

namespace kaldo {
namespace {

struct MeaningCase {
  CodeNumber code;
  unsigned char byte;
  char32_t meaning;
};

// The table's lowest position first, then the code page the code is built on.
TEST(CodeMeanings, TableFirstThenTheBasePage) {
  const MeaningCase cases[] = {
      {1, 0x80, U'А'},   {1, 0x9B, U'Ы'},  {1, 0xEB, U'ы'},  {1, 0xF0, U'Ё'},  {1, 0xF1, U'ё'},
      {1, 0xB0, U'░'},   {1, 0x41, U'A'},  {1, 0x3F, U'?'},  {1, 0x23, U'#'},  {1, 0x0D, U'\r'},
      {4, 0xD5, U'№'},   {4, 0xB3, U'у'},  {4, 0xCF, U'┐'},  {4, 0xBF, U'я'},
      {6, 0xA1, U'Ё'},   {6, 0xEB, U'ы'},  {6, 0xAA, U'┌'},  {6, 0xF1, U'ё'},
      {7, 0x41, U'а'},   {7, 0x59, U'Y'},  {7, 0x7F, U'Ъ'},  {7, 0x79, U'Ы'},  {7, 0xDA, U'┌'},
      {7, 0x80, kNoMeaning},                {7, 0xFF, kNoMeaning},
      {8, 0xD9, U'ы'},   {8, 0xB3, U'Ё'},  {8, 0xA3, U'ё'},  {8, 0xAA, U'┌'},  {8, 0x82, U'┌'},
      {850, 0xE5, U'Е'}, {850, 0x82, U'é'}, {850, 0x3F, U'?'},
      {852, 0x72, U'Щ'}, {852, 0x61, U'А'}, {852, 0x59, U'Y'},
      {1250, 0x84, U'┤'}, {1250, 0xA9, U'┘'}, {1250, 0xAB, U'«'}, {1250, 0xFB, U'ы'}, {1250, 0x98, kNoMeaning},
      {1251, 0x84, U'„'}, {1251, 0x93, U'“'}, {1251, 0xA9, U'©'}, {1251, 0xAA, U'Є'}, {1251, 0x83, U'ѓ'},
      {1251, 0x98, kNoMeaning},              {1251, 0xDB, U'Ы'},
  };
  for (const MeaningCase& c : cases) {
    EXPECT_EQ(MeaningsOf(c.code, TableFor(c.code))[c.byte], c.meaning) << "code " << c.code << ", byte " << +c.byte;
  }
}

// A table file: its table, ASCII below 80h, nothing above; a byte other than
// "#" at position 66 is the No sign.
TEST(CodeMeanings, TableFileIsItsTableAndAscii) {
  std::string table(TableFor(1250));
  table[65] = '\xB9';
  table[13] = 'A';  // А at position 14
  const Meanings meanings = MeaningsOf(kTableFileCode, table);
  EXPECT_EQ(meanings[0xB9], U'№');
  EXPECT_EQ(meanings['A'], U'А');
  EXPECT_EQ(meanings['B'], U'B');
  EXPECT_EQ(meanings[0xC0], kNoMeaning);  // 1250's А, not in this table
  EXPECT_EQ(meanings[0xAA], U'┌');
  EXPECT_EQ(meanings[0xAB], kNoMeaning);
  const CodeBytes bytes = BytesOf(kTableFileCode, table);
  EXPECT_EQ(ByteFor(bytes, U'А'), 'A');
  EXPECT_EQ(ByteFor(bytes, U'№'), '\xB9');
  EXPECT_EQ(ByteFor(bytes, U'#'), '#');
  EXPECT_EQ(ByteFor(bytes, U'B'), 'B');
  EXPECT_FALSE(HasByteFor(bytes, U'A'));  // 41h is А here
  EXPECT_FALSE(HasByteFor(bytes, U'«'));
  EXPECT_FALSE(bytes.asciiKeeps);
}

struct ByteCase {
  CodeNumber code;
  char32_t character;
  int byte;  // -1: the code lacks the character
};

// The lowest table position, then a base-page byte the table does not hold,
// then the nearest letter for ы, Ё and ё.
TEST(CodeMeanings, TheByteForACharacter) {
  const ByteCase cases[] = {
      {1, U'ы', 0xEB},    {1, U'Ё', 0xF0},    {1, U'ё', 0xF1},    {1, U'«', -1},      {1, U'┌', 0xDA},
      {1, U'№', 0xFC},    {1, U'A', 0x41},    {1, U'?', 0x3F},    {1, U'#', 0x23},    {1, U'\x1A', 0x1A},
      {4, U'№', 0xD5},    {4, U'у', 0xB3},    {4, U'#', 0x23},
      {6, U'Ё', 0xA1},    {6, U'ы', 0xEB},    {6, U'┌', 0xAA},    {6, U'Њ', -1},      // AAh is a box piece
      {7, U'A', -1},      {7, U'Y', 0x59},    {7, U'ы', 0x79},    {7, U'Ё', 0x65},    {7, U'ё', 0x45},
      {7, U'Ъ', 0x7F},    {7, U'Ж', 0x76},
      {8, U'ы', 0xD9},    {8, U'Ё', 0xB3},    {8, U'ё', 0xA3},    {8, U'┌', 0xAA},
      {850, U'ы', -1},    {850, U'Ы', -1},    {850, U'Ё', 0xE5},  {850, U'ё', 0xE5},  {850, U'у', 0xF3},
      {850, U'é', 0x82},
      {852, U'ы', -1},    {852, U'Р', 0x72},  {852, U'a', -1},    {852, U'H', 0x48},
      {1250, U'©', -1},   {1250, U'«', 0xAB}, {1250, U'ы', 0xFB}, {1250, U'Ё', 0xA8}, {1250, U'┌', 0xAA},
      {1250, U'„', -1},
      {1251, U'©', 0xA9}, {1251, U'┌', -1},   {1251, U'„', 0x84}, {1251, U'ы', 0xFB},
      {1251, U'€', 0x88}, {1251, 0xFFFD, -1}, {1251, 0x1F600, -1}, {1251, kNoMeaning, -1},
  };
  for (const ByteCase& c : cases) {
    const CodeBytes bytes = BytesOf(c.code, TableFor(c.code));
    const auto found = static_cast<unsigned char>(ByteFor(bytes, c.character));
    SCOPED_TRACE("code " + std::to_string(c.code) + ", U+" + std::to_string(c.character));
    EXPECT_EQ(HasByteFor(bytes, c.character), c.byte >= 0);
    EXPECT_EQ(found, c.byte >= 0 ? c.byte : '?');
  }
}

// Every table byte reads back as itself: its character's lowest position
// is its own.
TEST(CodeMeanings, EveryTableByteIsTheByteForItsMeaning) {
  for (const CodeNumber code : BuiltInCodes()) {
    const Meanings meanings = MeaningsOf(code, TableFor(code));
    const CodeBytes bytes = BytesOf(code, TableFor(code));
    for (const char b : TableFor(code))
      EXPECT_EQ(ByteFor(bytes, meanings[static_cast<unsigned char>(b)]), b) << "code " << code << ", byte " << +b;
    EXPECT_EQ(bytes.asciiKeeps, code != 7 && code != 852) << code;
  }
}

}  // namespace
}  // namespace kaldo
