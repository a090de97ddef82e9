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

CharInfo InfoOf(char32_t c);

// The class in the table of a language: the Cyrillic languages count every
// Latin letter as one class, English every Cyrillic letter.
int ModelClass(int charClass, bool english);

}  // namespace kaldo
