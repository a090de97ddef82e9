// The command line read into option words and the command tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/options.h"

namespace kaldo {
namespace {

CommandLine Read(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return ReadCommandLine(arguments);
}

TEST(CommandLine, StrictStandsAnywhereBeforeTheEnd) {
  EXPECT_TRUE(Read({"a,1,b,2", "--strict"}).strict);
  EXPECT_TRUE(Read({"--strict", "a,1,b,2", "--lf"}).strict);
  EXPECT_FALSE(Read({"a,1,b,2"}).strict);
  const CommandLine after = Read({"a,1,b,2", "--", "--strict"});
  EXPECT_FALSE(after.strict);
  EXPECT_EQ(after.tail, "a,1,b,2 --strict");
  EXPECT_TRUE(Read({"a,1,b,2", "--STRICT"}).unknownOption);
}

TEST(CommandLine, OptionWordsStandAnywhereBeforeTheEnd) {
  struct Case {
    std::vector<std::string> words;
    std::string tail;
    LineEnds lineEnds;
    bool quiet, unknown;
  };
  constexpr LineEnds kSame = LineEnds::Unchanged, kLf = LineEnds::LineFeed, kCrLf = LineEnds::CarriageReturnLineFeed;
  const Case cases[] = {
      {{"a.txt,koi8-r,late.txt,1208", "--lf"}, "a.txt,koi8-r,late.txt,1208", kLf, false, false},
      {{"--crlf", "a.txt,", "1,", "--lf", "b.txt,", "1250"}, "a.txt, 1, b.txt, 1250", kLf, false, false},
      {{"-q", "a,1,b,2", "--quiet"}, "a,1,b,2", kSame, true, false},
      {{"a,1,b,2", "--", "--lf", "-q"}, "a,1,b,2 --lf -q", kSame, false, false},
      {{"--", "--lf,1,b,2"}, "--lf,1,b,2", kSame, false, false},
      // A word with a comma, and a dash that is no short option, are the tail's.
      {{"--lf,1,b,2", "--crlf"}, "--lf,1,b,2", kCrLf, false, false},
      {{"a,", "1,", "b,", "-1"}, "a, 1, b, -1", kSame, false, false},
      {{"-", "-,1,-,2", "-x"}, "- -,1,-,2 -x", kSame, false, false},
      {{"a,1,b,2", "--x"}, "a,1,b,2", kSame, false, true},
      {{"a,1,b,2", "--LF"}, "a,1,b,2", kSame, false, true},
      {{"--lf=1", "a,1,b,2"}, "a,1,b,2", kSame, false, true},
      {{"", "-h"}, " -h", kSame, false, false},
      {{}, "", kSame, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const CommandLine line = Read(c.words);
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.lineEnds, c.lineEnds);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.unknownOption, c.unknown);
    EXPECT_FALSE(line.guess);
    EXPECT_EQ(line.plainRequest, PlainRequest::None);
  }
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
  EXPECT_EQ(Read({"a,1,b,2", "--help"}).plainRequest, PlainRequest::Help);
  EXPECT_EQ(Read({"--x", "a,1,b,2", "--version", "--help"}).plainRequest, PlainRequest::Version);
  EXPECT_EQ(Read({"a,1,b,2", "--", "--help"}).plainRequest, PlainRequest::None);
}

// --codes takes its list after "=" or as the next argument, wherever it
// stands; a list names codes the guess can answer, by number or name.
TEST(CommandLine, CodesTakeAListOfCodesTheGuessKnows) {
  struct Case {
    std::vector<std::string> words;
    std::vector<CodeNumber> codes;
    std::string tail;
    bool unknown;
  };
  const Case cases[] = {
      {{"--codes", "1251,8", "a,?,b,1208"}, {1251, 8}, "a,?,b,1208", false},
      {{"a,?,b,1208", "--codes=1251,8"}, {1251, 8}, "a,?,b,1208", false},
      {{"--codes= KOI8-R , utf-8,4", "--guess"}, {8, 1208, 4}, "", false},
      {{"--codes", "--lf"}, {}, "", true},     // the next argument is the value, and no list
      {{"a,?,b,1208", "--codes"}, {}, "a,?,b,1208", true},  // no value at all
      {{"--codes=1251,437"}, {}, "", true},    // 437 is no code of a source
      {{"--codes=1251,0"}, {}, "", true},      // nor is a table file
      {{"--codes=1251,"}, {}, "", true},
      {{"--codes=1207"}, {}, "", true},
      {{"--codes=cp1251x"}, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const CommandLine line = Read(c.words);
    EXPECT_EQ(line.unknownOption, c.unknown);
    if (!c.unknown) {
      EXPECT_EQ(line.guessCodes, c.codes);
    }
    EXPECT_EQ(line.tail, c.tail);
  }
}

TEST(CommandLine, EveryWordAfterGuessIsAFile) {
  CommandLine line = Read({"-q", "--guess", "--help", "-q", "--", "a,b"});
  EXPECT_TRUE(line.guess);
  EXPECT_FALSE(line.unknownOption);
  EXPECT_EQ(line.plainRequest, PlainRequest::None);
  EXPECT_EQ(line.files, (std::vector<std::string>{"--help", "-q", "--", "a,b"}));
  // After words of the tail the command line is wrong.
  line = Read({"a.txt", "--guess", "b.txt"});
  EXPECT_TRUE(line.guess);
  EXPECT_TRUE(line.unknownOption);
  // After "--" it is the tail's.
  line = Read({"--", "--guess", "b.txt"});
  EXPECT_FALSE(line.guess);
  EXPECT_EQ(line.tail, "--guess b.txt");
}

}  // namespace
}  // namespace kaldo
