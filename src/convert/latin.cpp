// Latin phonetic spelling of code 850 text, with final devoicing.
#include "convert/latin.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "base/ascii.h"
#include "base/inline_text.h"

namespace kaldo {

namespace {

using ByteMap = std::array<unsigned char, 256>;

// Code 850 letters that the pair rules name.
constexpr unsigned char kDe = 0xE4;   // Д
constexpr unsigned char kZhe = 0xE6;  // Ж
constexpr unsigned char kZe = 0xE7;   // З
constexpr unsigned char kChe = 0xF7;  // Ч, the voiceless Д Ж
constexpr unsigned char kTse = 0xF6;  // Ц, the voiceless Д З

// Б Ж В З Г Д, and at the same positions their voiceless partners
// П Ш Ф С К Т, followed by Ч Ц (partners of the pairs Д Ж, Д З) and Х.
// (Arrays rather than views, which unoptimised builds keep as data.)
constexpr char kVoiced[] = "\xE1\xE6\xE2\xE7\xE3\xE4";
constexpr char kVoiceless[] = "\xEF\xF8\xF4\xF1\xEA\xF2\xF7\xF6\xF5";
constexpr char kWordEnd[] = " .,!?;:+/'&";

constexpr ByteMap Partners() {
  ByteMap partners{};
  for (std::size_t k = 0; k + 1 < std::size(kVoiced); ++k) partners[Byte(kVoiced[k])] = Byte(kVoiceless[k]);
  return partners;
}

constexpr ByteMap kPartner = Partners();
// A voiced consonant loses its voice before these bytes (and at the line end).
constexpr ByteSet kDevoicingFollower = MakeByteSet({kVoiceless, kWordEnd});

struct Spelling {
  unsigned char letter;
  std::string_view latin;
};

// Indexed by byte; empty for a byte that passes unchanged. The spellings are
// held in the table, so that it is read-only data with no pointers.
using LatinTable = std::array<InlineText<3>, 256>;
consteval LatinTable LatinByByte() {
  // Code 850 letter and its code 437 spelling; О is Å (8Fh), Ъ is Ö (99h).
  // Э has none and stays as it is.
  constexpr std::array<Spelling, 30> kSpellings{{
      {0xE0, "A"},  {0xE1, "B"},  {0xE6, "ZH"},  {0xE4, "D"},   {0xE5, "E"},  {0xF4, "F"},
      {0xE3, "G"},  {0xF5, "CH"}, {0xE8, "I"},   {0xE9, "J"},   {0xEA, "K"},  {0xEB, "L"},
      {0xEC, "M"},  {0xED, "N"},  {0xF3, "O"},   {0xEF, "P"},   {0xF0, "R"},  {0xF1, "S"},
      {0xF2, "T"},  {0xFE, "JO"}, {0xE2, "V"},   {0xF8, "SH"},  {0xF6, "TS"}, {0xF7, "TJ"},
      {0xE7, "Z"},  {0xEE, "\x8F"}, {0xFF, "JA"}, {0xFA, "\x99"}, {0xFC, "Y"}, {0xF9, "SHT"},
  }};
  LatinTable latin{};
  for (const Spelling& spelling : kSpellings) latin[spelling.letter] = InlineText<3>(spelling.latin);
  return latin;
}

constexpr LatinTable kLatin = LatinByByte();

}  // namespace

void DevoiceLine(std::string_view line, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = Byte(line[i]);
    std::size_t unit = 1;
    unsigned char partner = kPartner[c];
    if (c == kDe && i + 1 < line.size()) {
      const unsigned char n = Byte(line[i + 1]);
      if (n == kZhe || n == kZe) {
        unit = 2;
        partner = n == kZhe ? kChe : kTse;
      }
    }
    const std::size_t next = i + unit;
    if (partner != 0 && (next == line.size() || kDevoicingFollower[Byte(line[next])])) {
      out.push_back(static_cast<char>(partner));
    } else {
      out.append(line.substr(i, unit));
    }
    i = next;
  }
}

void SpellLatin(std::string_view line, std::string& out) {
  out.clear();
  for (char c : line) {
    const std::string_view latin = kLatin[Byte(c)];
    if (latin.empty()) {
      out.push_back(c);
    } else {
      out.append(latin);
    }
  }
}

std::string_view TransliterateLine(std::string_view line, std::string& devoiced, std::string& spelled) {
  DevoiceLine(line, devoiced);
  SpellLatin(devoiced, spelled);
  return spelled;
}

}  // namespace kaldo
