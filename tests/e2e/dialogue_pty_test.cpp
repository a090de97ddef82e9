// The dialogue at a terminal, on to the conversion: kaldo without arguments
// in a pseudo-terminal, answers typed or read from redirected input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/pty_screen.h"
#include "support/run_binary.h"

namespace {

using kaldo_test::Position;
using kaldo_test::PtyOptions;
using kaldo_test::PtySession;
using kaldo_test::TempDir;

constexpr int kPromptRow = 20;

bool WaitUntil(PtySession& s, const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    s.Pump(20);
  }
  return done();
}

void Answer(PtySession& s, const std::string& prompt, const std::string& keys) {
  ASSERT_TRUE(s.WaitForText(prompt)) << s.Screen();
  s.Send(keys);
}

TEST(DialoguePty, TypedAnswersLeadIntoTheConversion) {
  TempDir dir;
  dir.Write("in.txt", "\x80\x81\r\nab\r\n");
  PtySession s({}, {.cwd = dir.Path()});
  Answer(s, "SOURCE FILENAME:", "in.txt\r");
  Answer(s, "SOURCE CODEPAGE:", "12\x7f\r");                  // corrected with Backspace
  Answer(s, "DESTINATION FILENAME:", "OUT.txt\x1b[H\x1b[2~x\x1b[3~\x1b[3~\x1b[3~\r");  // Home, Ins, Del
  Answer(s, "DESTINATION CODEPAGE:", "1250\r");
  ASSERT_TRUE(s.WaitForText("DONE.")) << s.Screen();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(1), "KALDO CODEPAGE CONVERTER VER 1.10");
  EXPECT_EQ(s.Row(3), "CONVERTING FILE in.txt IN CODEPAGE 1");
  EXPECT_EQ(s.Row(4), "TO FILE x.txt IN CODEPAGE 1250 ...");
  EXPECT_EQ(s.Row(7), "LINE #: 2");
  EXPECT_EQ(s.Row(20), "DONE.");
  EXPECT_EQ(s.Cursor(), (Position{21, 1}));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(dir.Read("x.txt"), "\xC0\xC1\r\nab\r\n");
  EXPECT_FALSE(dir.Exists("OUT.txt"));
}

// A name typed as UTF-8 is taken byte for byte: the file system sees it as
// typed; on a UTF-8 terminal the two cells of the letter show as that letter,
// the rest of the row closing up.
TEST(DialoguePty, NamesTypedAsUtf8) {
  TempDir dir;
  dir.Write("\xd0\xb6.txt", "\x80\r\n");
  PtySession s({}, {.cwd = dir.Path()});
  Answer(s, "SOURCE FILENAME:", "\xd0\xb6.txt");
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{kPromptRow, 22}; })) << s.Screen();
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:\u0436.txt");
  s.Send("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D");  // onto the letter's second cell: shown on the letter
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{kPromptRow, 17}; })) << s.Screen();
  s.Send("\x1b[F");
  s.Send("\r");
  Answer(s, "SOURCE CODEPAGE:", "1\r");
  Answer(s, "DESTINATION FILENAME:", "\xd1\x8f.txt\r");
  Answer(s, "DESTINATION CODEPAGE:", "1250\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(dir.Read("\xd1\x8f.txt"), "\xC0\r\n");
}

// A single blank is an answer, not an empty one: as a code field it names the
// table file with the empty name, which fails at the first line.
TEST(DialoguePty, BlankCodeFieldGoesOn) {
  TempDir dir;
  dir.Write("in.txt", "abc\r\n");
  PtySession s({}, {.cwd = dir.Path()});
  Answer(s, "SOURCE FILENAME:", "in.txt\r");
  Answer(s, "SOURCE CODEPAGE:", " \r");
  Answer(s, "DESTINATION FILENAME:", "out.txt\r");
  Answer(s, "DESTINATION CODEPAGE:", "1250\r");
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  EXPECT_TRUE(s.WaitForText("Bad file name or number in module KALDO    at address ")) << s.Screen();
  s.Pump(400);
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 1);
  // The new destination, left empty, is removed.
  EXPECT_FALSE(dir.Exists("out.txt"));
}

TEST(DialoguePty, EnterAtTheFirstPromptEnds) {
  TempDir dir;
  PtySession s({}, {.cwd = dir.Path()});
  Answer(s, "SOURCE FILENAME:", "\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:");
  EXPECT_EQ(s.Cursor(), (Position{kPromptRow + 1, 1}));
}

// Answers read from redirected input are shown on the terminal as they are read.
TEST(DialoguePty, RedirectedAnswersShownOnTheTerminal) {
  PtySession s({}, {.stdinBytes = std::string("abc\r\n850\r\n\r\n")});
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:abc");
  EXPECT_EQ(s.Row(kPromptRow + 1), "SOURCE CODEPAGE:850");
  EXPECT_EQ(s.Row(kPromptRow + 2), "DESTINATION FILENAME:");

  // At the end of the input the part read so far stays shown; no key prompt.
  PtySession t({}, {.stdinBytes = std::string("ab\x1d\x1d")});
  EXPECT_EQ(t.WaitForExit(), 1);
  EXPECT_EQ(t.Row(kPromptRow), "SOURCE FILENAME:ab");
  EXPECT_EQ(t.Row(kPromptRow + 1).rfind("Input past end of file in module KALDO    at address ", 0), 0u)
      << t.Screen();
  EXPECT_EQ(t.Row(kPromptRow + 2), "");
}

}  // namespace
