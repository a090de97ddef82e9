// The classes of characters that the letter statistics count.
#pragma once

namespace kaldo {

// A blank (space, tab, line end, no-break space), common punctuation and
// digits, any other character, then the 32 Cyrillic letters а-я (ё as е)
// and the 26 Latin letters a-z, each of either case.
inline constexpr int kBlankClass = 0;
inline constexpr int kPunctuationClass = 1;
inline constexpr int kOtherClass = 2;
inline constexpr int kFirstCyrillicClass = 3;
inline constexpr int kFirstLatinClass = kFirstCyrillicClass + 32;
inline constexpr int kCharClasses = kFirstLatinClass + 26;

// The character before a letter, as it bears on the letter's case.
enum CaseContext : int {
  kAfterSmall, kAfterCapital, kAfterBlank, kAfterLineEnd, kAfterSentenceEnd, kAfterOther,
  kCaseContexts
};

enum class LetterCase : int { kNone, kSmall, kCapital };

struct CharInfo {
  int charClass;
  LetterCase letterCase;   // kNone for a character that is no letter
  CaseContext after;       // the context it makes for the next letter
};

namespace char_class_detail {

constexpr bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0; }

// ASCII punctuation and digits, and the typographic marks of Cyrillic text:
// « » – — … “ ” „ ‘ ’ № •.
constexpr bool IsCommonPunctuation(char32_t c) {
  if (c >= 0x21 && c <= 0x40) return true;
  if ((c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) return true;
  switch (c) {
    case 0xAB: case 0xBB: case 0x2013: case 0x2014: case 0x2026: case 0x201C:
    case 0x201D: case 0x201E: case 0x2018: case 0x2019: case 0x2116: case 0x2022:
      return true;
    default:
      return false;
  }
}

constexpr CaseContext ContextOf(char32_t c) {
  if (c == U'\n' || c == U'\r') return kAfterLineEnd;
  if (IsBlank(c)) return kAfterBlank;
  if (c == U'.' || c == U'!' || c == U'?') return kAfterSentenceEnd;
  return kAfterOther;
}

}  // namespace char_class_detail

// The class, case and context of a character.
constexpr CharInfo InfoOf(char32_t c) {
  if (c >= 0x410 && c <= 0x42F)
    return {kFirstCyrillicClass + static_cast<int>(c - 0x410), LetterCase::kCapital, kAfterCapital};
  if (c >= 0x430 && c <= 0x44F)
    return {kFirstCyrillicClass + static_cast<int>(c - 0x430), LetterCase::kSmall, kAfterSmall};
  if (c == 0x401) return {kFirstCyrillicClass + 5, LetterCase::kCapital, kAfterCapital};
  if (c == 0x451) return {kFirstCyrillicClass + 5, LetterCase::kSmall, kAfterSmall};
  if (c >= U'A' && c <= U'Z')
    return {kFirstLatinClass + static_cast<int>(c - U'A'), LetterCase::kCapital, kAfterCapital};
  if (c >= U'a' && c <= U'z')
    return {kFirstLatinClass + static_cast<int>(c - U'a'), LetterCase::kSmall, kAfterSmall};
  using namespace char_class_detail;
  if (IsBlank(c)) return {kBlankClass, LetterCase::kNone, ContextOf(c)};
  if (IsCommonPunctuation(c)) return {kPunctuationClass, LetterCase::kNone, ContextOf(c)};
  return {kOtherClass, LetterCase::kNone, kAfterOther};
}

// The class in the table of a language: the Cyrillic languages count every
// Latin letter as one class, English every Cyrillic letter.
constexpr int ModelClass(int charClass, bool english) {
  if (!english) return charClass < kFirstLatinClass ? charClass : kFirstLatinClass;
  if (charClass >= kFirstLatinClass) return charClass - 31;
  return charClass < kFirstCyrillicClass ? charClass : kFirstCyrillicClass;
}

}  // namespace kaldo
