#include "guess/line_guesser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/line_conversion.h"

namespace kaldo {
namespace {

std::string InCode(std::string_view utf8, CodeNumber code) {
  if (code == kUtf8Code) return std::string(utf8);
  LineConverter converter = BuildConverter(kUtf8Code, code, {}, TableFor(code));
  return std::string(ConvertLine(converter, utf8));
}

const char* const kRussian[] = {
    "Вечером мы долго сидели у костра и говорили о том, что будет завтра.",
    "Старик молчал, смотрел на огонь и только иногда улыбался.",
    "Потом все разошлись по домам, и в лесу стало тихо.",
};
const char* const kBulgarian[] = {
    "Старият учител седеше до прозореца и гледаше как децата играят в двора.",
    "Никой не знаеше откъде е дошъл в селото, но всички го обичаха.",
    "Когато валеше, той разказваше приказки за далечни земи и хора.",
};

// Lines of text, each put into its code, kept alive for the views.
struct Text {
  std::vector<std::string> lines;
  void Add(const char* const (&texts)[3], CodeNumber code) {
    for (const char* text : texts) lines.push_back(InCode(text, code));
  }
  std::vector<std::string_view> Views() const { return {lines.begin(), lines.end()}; }
};

struct Found {
  std::size_t lines;
  CodeNumber code;
  bool operator==(const Found&) const = default;
};

std::vector<Found> RunsOf(const Text& text, std::span<const CodeNumber> candidates = {}, CodeNumber before = -1) {
  GuessScratch scratch;
  std::vector<Found> runs;
  for (const LineRun& run : GuessLineRuns(text.Views(), scratch, candidates, before)) runs.push_back({run.lines, run.code});
  return runs;
}

TEST(GuessLineRuns, TellsRunsInDifferentCodes) {
  Text text;
  text.lines.push_back("From: someone@example.org");  // no Cyrillic: the code after it
  text.Add(kRussian, 1251);
  text.Add(kBulgarian, kUtf8Code);
  text.Add(kRussian, 8);
  text.Add(kBulgarian, 1);
  EXPECT_EQ(RunsOf(text), (std::vector<Found>{{4, 1251}, {3, kUtf8Code}, {3, 8}, {3, 1}}));
  GuessScratch scratch;
  for (const LineRun& run : GuessLineRuns(text.Views(), scratch)) EXPECT_TRUE(run.cyrillic);
  // Given the code before, lines without Cyrillic text at the start take it.
  EXPECT_EQ(RunsOf(text, {}, 1)[0], (Found{1, 1}));
}

// A line too short to tell (and an English one) between lines of one code
// follows them, whatever its own code.
TEST(GuessLineRuns, AShortLineFollowsItsNeighbours) {
  Text text;
  text.Add(kRussian, 1251);
  text.lines.push_back(InCode("Да.", 8));
  text.lines.push_back("--");
  text.lines.push_back("");
  text.Add(kBulgarian, 1251);
  EXPECT_EQ(RunsOf(text), (std::vector<Found>{{9, 1251}}));
}

TEST(GuessLineRuns, CandidatesLimitTheCodes) {
  Text text;
  text.Add(kRussian, 8);
  text.Add(kBulgarian, 1251);
  const CodeNumber only[] = {8, 1251};
  EXPECT_EQ(RunsOf(text, only), (std::vector<Found>{{3, 8}, {3, 1251}}));
  const CodeNumber one[] = {1251};
  EXPECT_EQ(RunsOf(text, one), (std::vector<Found>{{6, 1251}}));
  const CodeNumber utf16[] = {kUtf16Code};  // no line is UTF-16
  GuessScratch scratch;
  const std::vector<LineRun> none = GuessLineRuns(text.Views(), scratch, utf16);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].cyrillic);
}

// UTF-8 only where a line is well-formed; a run of no Cyrillic text that a
// UTF-8 run before it cannot read keeps a code of its own.
TEST(GuessLineRuns, NoCyrillicTextAndUtf8) {
  Text english;
  english.lines = {"Plain English text.", "Nothing else."};
  GuessScratch scratch;
  const std::vector<LineRun> none = GuessLineRuns(english.Views(), scratch);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].cyrillic);
  EXPECT_EQ(none[0].lines, 2u);
  EXPECT_TRUE(GuessLineRuns({}, scratch).empty());
  Text mixed;
  mixed.Add(kRussian, kUtf8Code);
  mixed.lines.push_back("caf\xE9 au lait");
  const std::vector<LineRun> runs = GuessLineRuns(mixed.Views(), scratch);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].code, kUtf8Code);
  EXPECT_NE(runs[1].code, kUtf8Code);
}

TEST(SplitLines, EndsAtLfCrLfAndCr) {
  EXPECT_EQ(SplitLines("a\nb\r\nc\rd"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_TRUE(SplitLines("").empty());
}

}  // namespace
}  // namespace kaldo
