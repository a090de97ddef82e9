// Line input from redirected standard input, with standard output redirected
// too: kaldo without arguments answers its dialogue from the bytes given.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

using kaldo_test::RunKaldo;
using kaldo_test::RunResult;

RunResult Answer(const std::string& input) {
  return RunKaldo({}, {.stdinBytes = input});
}

// The output from the first prompt on; the banner and syntax screen before it.
std::string FromFirstPrompt(const RunResult& run) {
  const std::size_t at = run.out.find("SOURCE FILENAME:");
  EXPECT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("KALDO CODEPAGE CONVERTER VER 1.10\r\n\r\nSYNTAX:", 0), 0u);
  return at == std::string::npos ? std::string() : run.out.substr(at);
}

const std::regex kPastEnd("\r\nInput past end of file in module KALDO    at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(KeyboardStream, EmptyAnswerEndsNormally) {
  const RunResult run = Answer("\r");
  EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(KeyboardStream, CrLfAnswersGiveOneLineEach) {
  RunResult run = Answer("x.txt\r\n850\r\n\r\n");
  EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:x.txt\r\nSOURCE CODEPAGE:850\r\nDESTINATION FILENAME:\r\n");
  EXPECT_EQ(run.status, 0);
  run = Answer("x.txt\r\n850\r\ny.txt\r\n\r\n");
  EXPECT_EQ(FromFirstPrompt(run),
            "SOURCE FILENAME:x.txt\r\nSOURCE CODEPAGE:850\r\nDESTINATION FILENAME:y.txt\r\nDESTINATION CODEPAGE:\r\n");
  EXPECT_EQ(run.status, 0);
}

TEST(KeyboardStream, StreamGetsTheTailFromTheEditPositionThenTheLine) {
  const RunResult run = Answer("abc\x1d\x1d\r\r");
  EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:bcabc\r\nSOURCE CODEPAGE:\r\n");
}

TEST(KeyboardStream, Bytes) {
  struct Case {
    std::string input, shown;
  };
  const std::vector<Case> cases = {
      {std::string("a\0b\r\r", 5), "a\xfe" "b"},  // NUL is taken as 254
      {"a\x7f\r\r", "a\x7f"},                      // 127 is no Backspace here
      {"abc\x08\x08x\r\r", "ax"},
      {"\xd0\x90\xd0\x91\r\r", "\xd0\x90\xd0\x91"},
      {"\x1b[A\r\r", "[A"},                       // Esc empties the line, the rest is typed
      {"ab\x07\r\r", "\aab"},                     // the bell is in the stream before the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const RunResult run = Answer(c.input);
    EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:" + c.shown + "\r\nSOURCE CODEPAGE:\r\n");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(KeyboardStream, LineOf300BytesKeeps252WithThreeBells) {
  std::string line;
  for (int i = 0; i < 300; ++i) line.push_back(static_cast<char>('A' + i % 26));
  const RunResult run = Answer(line + "\r\r");
  EXPECT_EQ(FromFirstPrompt(run),
            "SOURCE FILENAME:\a\a\a" + line.substr(0, 240) + line.substr(288) + "\r\nSOURCE CODEPAGE:\r\n");
}

TEST(KeyboardStream, Ctrl3Breaks) {
  RunResult run = Answer("abc\x03" "def\r");
  EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:*Break*");
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.err, "");

  // The edit position goes to the end first, which writes the rest of the line.
  run = Answer("x\r850\rabc\x0b\x03");
  EXPECT_EQ(FromFirstPrompt(run), "SOURCE FILENAME:x\r\nSOURCE CODEPAGE:850\r\nDESTINATION FILENAME:abc*Break*");
  EXPECT_EQ(run.status, 130);
}

TEST(KeyboardStream, EndOfInputIsInputPastEndOfFile) {
  for (const std::string input : {"", "abc", "a.txt\r850\r", "a\nb\n", "\x1b[1;"}) {
    SCOPED_TRACE(input);
    const RunResult run = Answer(input);
    const std::string out = FromFirstPrompt(run);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(out, match, kPastEnd)) << out;
    EXPECT_EQ(match.suffix(), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: Input past end of file\n");
  }
}

// Whatever the bytes, the run ends by one of its own ends.
TEST(KeyboardStream, RandomInputEndsCleanly) {
  std::mt19937 random(7);
  for (int run = 0; run < 12; ++run) {
    std::string input;
    const int size = std::uniform_int_distribution<int>(0, 3000)(random);
    for (int i = 0; i < size; ++i) input.push_back(static_cast<char>(random() % 256));
    const RunResult result = Answer(input);
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 2 || result.status == 130)
        << result.status;
    // A failure adds its one line on standard error.
    if (!result.err.empty()) {
      EXPECT_EQ(result.err.rfind("kaldo: ", 0), 0u) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
  }
}

}  // namespace
