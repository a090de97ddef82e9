#include "convert/latin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kaldo {
namespace {

using namespace std::string_view_literals;

std::string Transliterate(std::string_view line) {
  std::string devoiced, spelled;
  DevoiceLine(line, devoiced);
  EXPECT_LE(devoiced.size(), line.size());
  SpellLatin(devoiced, spelled);
  return spelled;
}

struct Case {
  std::string_view line, expected;
};

// Code 850 lines and their code 437 spelling after both passes.
TEST(Latin, WholeWords) {
  const Case cases[] = {
      {""sv, ""sv},
      {"\xF5\xEB\xFF\xE1"sv, "CHLJAP"sv},              // ХЛЯБ at the line end
      {"\xE3\xF0\xE0\xE4."sv, "GRAT."sv},              // ГРАД.
      {"\xE2\xF2\xEE\xF0\xE8"sv, "FT\x8FRI"sv},        // ВТОРИ
      {"\xE4\xE6"sv, "TJ"sv},                          // ДЖ at the line end
      {"\xE4\xE7"sv, "TS"sv},                          // ДЗ at the line end
      {"\xE4\xE6\xE0"sv, "DZHA"sv},                    // ДЖА
      {"\xE4\xE7\xF2"sv, "TST"sv},                     // ДЗ before Т
      {"\xE4\xE4\xE6 "sv, "DTJ "sv},                   // Д, then the pair ДЖ
      {"\xE2\xE4"sv, "VT"sv},                          // ВД: only the next byte decides
      {"\xE4-"sv, "D-"sv},                             // a hyphen ends no word
      {"\xF9\xE5"sv, "SHTE"sv},                        // ЩЕ
      {"\xFA\xFC"sv, "\x99Y"sv},                       // ЪЬ
      {"\xFD\xE1\xFD"sv, "\xFD\x42\xFD"sv},            // Э stays as it is
      {"Hello, 12 ?-#\x01\xDA\xC4"sv, "Hello, 12 ?-#\x01\xDA\xC4"sv},
  };
  for (const Case& c : cases) EXPECT_EQ(Transliterate(c.line), c.expected) << c.expected;
}

// Each voiced consonant with its voiceless partner, before every byte that
// devoices and before a few that do not.
TEST(Latin, DevoicingDependsOnTheNextByteOnly) {
  const std::string_view voiced = "\xE1\xE6\xE2\xE7\xE3\xE4"sv;     // Б Ж В З Г Д
  const std::string_view partners = "\xEF\xF8\xF4\xF1\xEA\xF2"sv;   // П Ш Ф С К Т
  const std::string_view devoicing = " .,!?;:+/'&\xEF\xF8\xF4\xF1\xEA\xF2\xF7\xF6\xF5"sv;
  const std::string_view keeping = "-#\"0aA\xE0\xE5\xEB\xE1\xE2\xFC\x8F\x00"sv;
  std::string out;
  for (std::size_t k = 0; k < voiced.size(); ++k) {
    const std::string consonant(1, voiced[k]);
    const std::string partner(1, partners[k]);
    DevoiceLine(consonant, out);
    EXPECT_EQ(out, partner) << k;
    for (char next : devoicing) {
      DevoiceLine(consonant + next, out);
      EXPECT_EQ(out, partner + next) << k << " before " << int(next);
    }
    for (char next : keeping) {
      DevoiceLine(consonant + next, out);
      EXPECT_EQ(out.substr(0, 1), consonant) << k << " before " << int(next);
    }
  }
  DevoiceLine("\xF2\xE1\xE1"sv, out);  // ТББ: the first Б keeps its voice
  EXPECT_EQ(out, "\xF2\xE1\xEF"sv);
}

TEST(Latin, SpellingOfEveryByte) {
  const std::map<int, std::string_view> spelled{
      {0xE0, "A"},  {0xE1, "B"},  {0xE2, "V"},   {0xE3, "G"},  {0xE4, "D"},  {0xE5, "E"},
      {0xE6, "ZH"}, {0xE7, "Z"},  {0xE8, "I"},   {0xE9, "J"},  {0xEA, "K"},  {0xEB, "L"},
      {0xEC, "M"},  {0xED, "N"},  {0xEE, "\x8F"}, {0xEF, "P"}, {0xF0, "R"},  {0xF1, "S"},
      {0xF2, "T"},  {0xF3, "O"},  {0xF4, "F"},   {0xF5, "CH"}, {0xF6, "TS"}, {0xF7, "TJ"},
      {0xF8, "SH"}, {0xF9, "SHT"}, {0xFA, "\x99"}, {0xFC, "Y"}, {0xFE, "JO"}, {0xFF, "JA"},
  };
  std::string out;
  for (int b = 0; b < 256; ++b) {
    const std::string line(1, static_cast<char>(b));
    SpellLatin(line, out);
    const auto entry = spelled.find(b);
    EXPECT_EQ(out, entry == spelled.end() ? line : std::string(entry->second)) << b;
  }
}

}  // namespace
}  // namespace kaldo
