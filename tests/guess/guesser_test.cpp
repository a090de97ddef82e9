#include "guess/guesser.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "convert/code_meanings.h"
#include "convert/line_conversion.h"

namespace kaldo {
namespace {

// Text of the two languages, short (about 40 bytes in an 8-bit code) and
// long, each with capitals and small letters.
const char* const kTexts[] = {
    "Утре сутринта. Ще дойда рано у вас.",
    "Вечером. Мы пойдём гулять по реке.",
    "Старият учител седеше до прозореца и гледаше как децата играят в двора. "
    "Никой не знаеше откъде е дошъл в селото, но всички го обичаха, защото "
    "винаги имаше по някоя добра дума за всекиго.\n"
    "Когато валеше, той разказваше приказки.",
    "Вечером мы долго сидели у костра и говорили о том, что будет завтра. "
    "Старик молчал, смотрел на огонь и только иногда улыбался, когда кто-нибудь "
    "вспоминал прошлое лето.\n"
    "Потом все разошлись по домам, и в лесу стало тихо.",
};

std::vector<CodeNumber> EveryCode() {
  std::vector<CodeNumber> codes(BuiltInCodes().begin(), BuiltInCodes().end());
  codes.push_back(kUtf8Code);
  return codes;
}

std::string InCode(std::string_view utf8, CodeNumber code) {
  if (code == kUtf8Code) return std::string(utf8);
  LineConverter converter = BuildConverter(kUtf8Code, code, {}, TableFor(code));
  return std::string(ConvertLine(converter, utf8));
}

// Whether the guessed code reads every byte of the sample as the true one;
// where the true code has no case (850 and 852 give a capital and its small
// letter one byte), a Cyrillic letter in either case.
bool ReadsAlike(CodeNumber guessed, CodeNumber truth, std::string_view sample) {
  if (guessed == kUtf8Code || truth == kUtf8Code) return guessed == truth;
  const Meanings a = MeaningsOf(guessed, TableFor(guessed));
  const Meanings b = MeaningsOf(truth, TableFor(truth));
  const bool caseless = TableFor(truth)[1] == TableFor(truth)[32];
  const auto small = [caseless](char32_t c) { return caseless && c >= 0x410 && c < 0x430 ? c + 0x20 : c; };
  for (const char c : sample) {
    if (small(a[static_cast<unsigned char>(c)]) != small(b[static_cast<unsigned char>(c)])) return false;
  }
  return true;
}

TEST(GuessCode, TellsEveryCodeOfShortAndLongText) {
  for (const CodeNumber code : EveryCode()) {
    for (const char* text : kTexts) {
      const std::string sample = InCode(text, code);
      const CodeGuess guess = GuessCode(sample);
      EXPECT_TRUE(guess.cyrillic) << code << ": " << text;
      EXPECT_TRUE(ReadsAlike(guess.code, code, sample)) << code << " guessed " << guess.code << ": " << text;
    }
  }
}

// Guesses on several threads at once, each with its scratch, one sample after
// another: each gets what a single guess of its sample gets.
TEST(GuessCode, ThreadsGuessingAtOnceGetWhatASingleGuessGets) {
  std::vector<std::string> samples;
  std::vector<CodeGuess> single;
  for (const CodeNumber code : EveryCode()) {
    for (const char* text : kTexts) samples.push_back(InCode(text, code));
  }
  samples.push_back(InCode("The quick brown fox jumps over the lazy dog.", kUtf8Code));
  for (const std::string& sample : samples) single.push_back(GuessCode(sample));
  constexpr std::size_t kThreads = 8, kRounds = 3;
  std::vector<std::vector<CodeGuess>> got(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      GuessScratch scratch;
      // Each thread starts at another sample, so that different samples are
      // guessed at the same time.
      for (std::size_t i = 0; i < kRounds * samples.size(); ++i)
        got[t].push_back(GuessCode(samples[(t + i) % samples.size()], scratch));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < got[t].size(); ++i) {
      const CodeGuess& expected = single[(t + i) % samples.size()];
      EXPECT_EQ(got[t][i].cyrillic, expected.cyrillic) << "thread " << t << ", guess " << i;
      EXPECT_EQ(got[t][i].code, expected.code) << "thread " << t << ", guess " << i;
    }
  }
}

TEST(GuessCode, FindsNoCyrillicTextInEnglishOrNothing) {
  const char* const samples[] = {
      "",
      "x",
      "12345 67890",
      "Hello, world!",
      "The quick brown fox jumps over the lazy dog.",
      "When in the course of human events it becomes necessary for one people to dissolve\n"
      "the political bands which have connected them with another, a decent respect to the\n"
      "opinions of mankind requires that they should declare the causes.\n",
      "\xE2\x80\x9CQuoted,\xE2\x80\x9D she said \xE2\x80\x94 twice.",
  };
  for (const char* sample : samples) EXPECT_FALSE(GuessCode(sample).cyrillic) << sample;
}

// Messages of a program with their Bulgarian translations, as a message
// catalogue holds them: the English of the keys, the comments and the option
// names outweighs the Cyrillic.
const char kCatalogue[] =
    "# Messages of the archive tool. This file is distributed under the same\n"
    "# license as the package. Please report any errors in the translation.\n"
    "#, c-format\n"
    "msgid \"usage: %s [--verbose] [--output=FILE] [--level=N] ARCHIVE FILE...\"\n"
    "msgstr \"употреба: %s [--verbose] [--output=ФАЙЛ] [--level=N] АРХИВ ФАЙЛ...\"\n"
    "#: src/main.c:214 src/main.c:230 src/options.c:88\n"
    "msgid \"cannot open the archive for writing: %s\"\n"
    "msgstr \"архивът не може да се отвори за запис: %s\"\n"
    "#: src/options.c:102 src/options.c:117 src/options.c:140\n"
    "msgid \"the option --level takes a number from 1 to 9\"\n"
    "msgstr \"опцията --level приема число от 1 до 9\"\n"
    "#: src/list.c:57\n"
    "msgid \"listing the contents of %s, please wait while the index is read\"\n"
    "msgstr \"съдържанието на %s\"\n";

TEST(GuessCode, CyrillicAmongMuchEnglishDecidesTheCode) {
  for (const CodeNumber code : EveryCode()) {
    if (code == 7 || code == 852) continue;  // their Cyrillic takes the bytes of Latin letters
    const std::string sample = InCode(kCatalogue, code);
    const CodeGuess guess = GuessCode(sample);
    EXPECT_TRUE(guess.cyrillic) << code;
    EXPECT_TRUE(ReadsAlike(guess.code, code, sample)) << code << " guessed " << guess.code;
    // One Russian line after pages of English.
    std::string page;
    for (int i = 0; i < 40; ++i) page += "This line is English text that goes on and on, as manuals do.\n";
    const std::string mixed = InCode(page + kTexts[1] + "\n" + page, code);
    EXPECT_TRUE(ReadsAlike(GuessCode(mixed).code, code, mixed)) << code << " guessed " << GuessCode(mixed).code;
  }
  // English with a few letters from beyond ASCII stays English.
  for (const char* english : {"Caf\xE9 au lait in Z\xFCrich, a na\xEFve r\xE9sum\xE9 for the fa\xE7""ade.\n",
                              "Caf\xC3\xA9 au lait in Z\xC3\xBCrich, a na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.\n"})
    EXPECT_FALSE(GuessCode(english).cyrillic) << english;
}

// A text in 1251 that starts in UTF-8 (a header, a quoted line): its UTF-8
// reading goes wrong soon after the start, however well that start reads.
TEST(GuessCode, AUtf8StartLeavesTheRestItsCode) {
  std::string sample = kTexts[3];
  for (int i = 0; i < 20; ++i) sample += InCode(kTexts[3], 1251);
  EXPECT_EQ(GuessCode(sample).code, 1251);
}

// UTF-8 must be well-formed in every byte: with one stray byte the sample is
// no UTF-8, whatever the rest says (as 8-bit text it reads as none).
TEST(GuessCode, IllFormedUtf8IsNoUtf8) {
  std::string sample;
  for (int i = 0; i < 20; ++i) sample += kTexts[3];
  EXPECT_EQ(GuessCode(sample).code, kUtf8Code);
  sample[sample.size() / 2] = '\xFF';
  EXPECT_FALSE(GuessCode(sample).cyrillic);
}

// Short Windows text: capitals of 1251 read as box pieces of 850 gave a
// sure 850; now 1251, or unsure between the two where they come too close.
TEST(GuessCode, ShortWindowsTextIsWindowsOrUnsure) {
  const CodeGuess names = GuessCode(InCode("КВН БГУ Успешно", 1251));
  EXPECT_EQ(names.code, 1251);
  EXPECT_FALSE(names.unsure);
  const CodeGuess name = GuessCode(InCode("Георги", 1251));
  EXPECT_TRUE(name.cyrillic);
  EXPECT_TRUE(name.unsure);
  EXPECT_EQ(name.code, 1251);
  EXPECT_EQ(name.other, 850);
  // Readings that give the same letters are no rivals: 850 and 1251 of
  // small letters, 1251 and 1250 without box pieces.
  for (const int code : {850, 1250})
    EXPECT_FALSE(GuessCode(InCode("добър ден на всички вас", static_cast<CodeNumber>(code))).unsure) << code;
  // Long text is sure in every code.
  for (const CodeNumber code : EveryCode()) EXPECT_FALSE(GuessCode(InCode(kTexts[2], code)).unsure) << code;
}

// The candidates limit the answers: the best of them, or none.
TEST(GuessCode, CandidatesLimitTheAnswer) {
  const std::string windows = InCode(kTexts[2], 1251), koi = InCode(kTexts[3], 8);
  const CodeNumber only1250[] = {1250}, dos[] = {1, 4}, withKoi[] = {1208, 8};
  EXPECT_EQ(GuessCode(windows, only1250).code, 1250);
  EXPECT_EQ(GuessCode(koi, withKoi).code, 8);
  const CodeGuess utf8 = GuessCode(InCode(kTexts[3], kUtf8Code), dos);
  EXPECT_FALSE(utf8.cyrillic && utf8.code == kUtf8Code);
  // The unsure pair of a short name narrowed to one of them is sure.
  const CodeNumber windowsOnly[] = {1251, 1};
  const CodeGuess name = GuessCode(InCode("Георги", 1251), windowsOnly);
  EXPECT_EQ(name.code, 1251);
  EXPECT_FALSE(name.unsure);
}

TEST(GuessCode, Reads852sByte72AsErWhereTheLettersSaySo) {
  // Both Щ and Р are 72h in code 852; read as Щ, its lowest position, this
  // text would be "пщиятел", "щабота".
  const std::string sample = InCode("Приятелят ми работи в гората при реката, а брат му ремонтира трактори.", 852);
  ASSERT_NE(sample.find('r'), std::string::npos);
  EXPECT_EQ(GuessCode(sample).code, 852);
}

TEST(GuessCode, TieRules) {
  struct Case {
    std::string sample;
    CodeNumber expected;
  };
  const Case cases[] = {
      // Small letters only: 1250/1251 and 850 give the same letters; the
      // code with case wins, and 1251 before 1250 without drawn lines.
      {InCode("добър ден на всички вас", 1251), 1251},
      // The same from 850, sentence starts and all: the same letters.
      {InCode("Утре сутринта. Ще дойда рано у вас. Ела!", 850), 1251},
      // 850's « and » are other characters in 1251: the letters differ.
      {InCode("Той каза: «Добре», после излезе от стаята.", 850), 850},
      // Quotes at 1250's box positions, none next to another: 1251.
      {InCode("Той каза: „Добре“ и „Довиждане“, после излезе от стаята.", 1251), 1251},
      // Box pieces in a row: 1250.
      {InCode("Таблица на цените за месец май:\n┌────┬────┐\n│ хляб │ мляко │\n└────┴────┘", 1250), 1250},
      // Capitals only, which 1 and 4 put at the same bytes: the lower number.
      {InCode("ДОБЪР ДЕН, КАК СТЕ ДНЕС?", 4), 1},
  };
  for (const Case& c : cases) {
    const CodeGuess guess = GuessCode(c.sample);
    EXPECT_TRUE(guess.cyrillic);
    EXPECT_EQ(guess.code, c.expected) << c.sample;
  }
}

// UTF-16 by its byte order mark, whatever follows, or little-endian by its
// units alone, Latin or Cyrillic text; units that are no text, a high byte
// other than 00h and 04h, or big-endian without a mark are guessed as ever.
TEST(GuessCode, Utf16ByItsMarkOrItsUnits) {
  const auto units = [](std::string_view utf8) {
    LineConverter converter = BuildConverter(kUtf8Code, kUtf16Code, {}, {});
    return std::string(ConvertLine(converter, utf8));
  };
  const struct {
    std::string what, sample;
    bool utf16;
  } cases[] = {
      {"a mark", "\xFF\xFE" + units(kTexts[1]), true},
      {"a big-endian mark", "\xFE\xFF\x04\x12\x04\x35", true},
      {"a mark alone", "\xFF\xFE", true},
      {"Bulgarian", units(kTexts[2]), true},
      {"English, tabs and line ends", units("plain\ttext\r\n\f\x1A"), true},
      {"an odd last byte", units(kTexts[0]) + "x", true},
      {"a control unit", units("plain\x01 text"), false},
      {"a C1 control unit", units("plain \xC2\x85 text"), false},
      {"a dash", units(std::string(kTexts[1]) + " \xE2\x80\x94"), false},
      {"big-endian without a mark", units(kTexts[1]).substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    const CodeGuess guess = GuessCode(c.sample);
    EXPECT_EQ(guess.cyrillic && guess.code == kUtf16Code, c.utf16) << c.what;
  }
}

}  // namespace
}  // namespace kaldo
