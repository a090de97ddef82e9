// The real binary on a pseudo-terminal: what the user sees, where the cursor
// ends, and the terminal given back as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/run_binary.h"

using kaldo_test::Position;
using kaldo_test::PtyOptions;
using kaldo_test::PtySession;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;
using kaldo_test::TermiosText;

namespace {

const std::string kBanner = "KALDO CODEPAGE CONVERTER VER 1.10";

// Ends the session and checks what every end must leave: the cursor shown,
// the terminal's settings as before.
void ExpectGivenBack(PtySession& s, int status) {
  EXPECT_EQ(s.WaitForExit(10000), status) << s.Screen();
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(TermiosText(s.TermiosAfterExit()), TermiosText(s.SlaveTermios()));
}

// --help and --version at a terminal: their plain text and nothing else, no
// screen control; the terminal's settings untouched.
TEST(ConsoleScreen, PlainAnswersDrawNothing) {
  const std::string help = RunKaldo({"--help"}).out;
  ASSERT_EQ(help.rfind(kBanner + "\n\nSYNTAX:", 0), 0u) << help;
  struct Case {
    std::string tail, out;
  };
  for (const Case& c : {Case{"--help", help}, Case{"-h", help}, Case{"--version", "kaldo 1.10\n"},
                        Case{"-V", "kaldo 1.10\n"}}) {
    SCOPED_TRACE(c.tail);
    PtySession s({c.tail});
    ExpectGivenBack(s, 0);
    std::string shown;  // the terminal turns each LF into CR LF
    for (char byte : c.out) shown += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    EXPECT_EQ(s.Output(), shown);
    EXPECT_EQ(s.Output().find('\x1b'), std::string::npos);
  }
}

struct ScreenCase {
  int cols, rows;
  std::string source;
  std::vector<std::string> announce;  // rows 3 on
};

TEST(ConsoleScreen, ConversionScreenOnSeveralSizes) {
  const std::vector<std::string> wide = {"CONVERTING FILE A.TXT IN CODEPAGE 850", "TO FILE B.TXT IN CODEPAGE 852 ..."};
  const ScreenCase cases[] = {
      {80, 25, "a.txt", wide},
      {100, 30, "a.txt", wide},
      {40, 22, "a.txt", wide},
      {40, 22, "abcdefghij.txt", {"CONVERTING FILE ABCDEFGHIJ.TXT", " IN CODEPAGE 850", "TO FILE B.TXT IN CODEPAGE 852 ..."}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " " << c.source);
    TempDir dir;
    dir.Write(c.source, "one\r\ntwo\r\nthree\r\n");
    PtySession s({c.source + ",850,b.txt,852"}, {.rows = c.rows, .cols = c.cols, .cwd = dir.Path()});
    ExpectGivenBack(s, 0);
    EXPECT_EQ(s.Row(1), kBanner);
    EXPECT_EQ(s.Row(2), "");
    for (std::size_t i = 0; i < c.announce.size(); ++i) EXPECT_EQ(s.Row(3 + static_cast<int>(i)), c.announce[i]);
    EXPECT_EQ(s.Row(7), "LINE #: 3");
    EXPECT_EQ(s.Row(20), "DONE.");
    EXPECT_EQ(s.Cursor(), (Position{21, 1}));
    for (int row = 8; row <= c.rows; ++row) {
      if (row == 20) continue;
      EXPECT_EQ(s.Row(row), "") << "row " << row;
    }
    EXPECT_EQ(dir.Read("b.txt"), "one\r\ntwo\r\nthree\r\n");
  }
}

// On a screen 12 columns wide the count stops fitting after the label at
// 1000: from then on the label stays on row 7 over what "LINE #: 999 " left
// there and the count goes to the next row.
TEST(ConsoleScreen, CountTooWideForTheLabelsRowGoesBelowIt) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 1500; ++i) source += "line of text\r\n";
  dir.Write("a.txt", source);
  PtySession s({"a.txt,1,b.txt,1250"}, {.rows = 25, .cols = 12, .cwd = dir.Path()});
  ExpectGivenBack(s, 0);
  EXPECT_EQ(s.Row(7), "LINE #: 999");
  EXPECT_EQ(s.Row(8), " 1500");
  EXPECT_EQ(dir.Read("b.txt"), source);
}

TEST(ConsoleScreen, FatalErrorReportAndKeyPrompt) {
  TempDir dir;
  PtySession s({"none.txt,850,b.txt,852"}, {.cwd = dir.Path()});
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  EXPECT_EQ(s.Row(4), "TO FILE B.TXT IN CODEPAGE 852 ...");
  EXPECT_EQ(s.Row(5), "");
  EXPECT_EQ(s.Row(6).substr(0, 45), "File not found in module KALDO    at address ");
  EXPECT_EQ(s.Row(6).size(), 54u);
  EXPECT_EQ(s.Row(7), "");
  EXPECT_EQ(s.Row(8), "Hit any key to return to system");
  s.Pump(300);
  s.Send("\r");
  ExpectGivenBack(s, 1);
  EXPECT_EQ(s.Cursor(), (Position{9, 1}));
  EXPECT_FALSE(dir.Exists("b.txt"));
}

TEST(ConsoleScreen, HelpScreensWithBoxGlyphs) {
  {
    PtySession s({"/CP"});
    ExpectGivenBack(s, 0);
    EXPECT_EQ(s.Row(1), kBanner);
    EXPECT_EQ(s.Row(3), "CONTENTS OF CUSTOM CODEPAGE-FILE");
    EXPECT_EQ(s.Row(8), " 'b' YA A O J/ZH G T N V M TJ/CH");
    EXPECT_EQ(s.Row(13), "THEN THE LINEDRAWCHARACTERS ┌┬┐├┼┤└┴┘│─");
    EXPECT_EQ(s.Row(15), "ANY CHARACTER NOT REPRESENTED SHOULD BE REPLACED WITH ? (63)");
    EXPECT_EQ(s.Cursor(), (Position{17, 1}));
  }
  PtySession s({"/?"});
  ExpectGivenBack(s, 0);
  EXPECT_EQ(s.Row(3), "SYNTAX:  KALDO SOURCE.EXT,CP,DEST.EXT,CP");
  EXPECT_EQ(s.Row(4), "  JUST:  KALDO             WILL ASK FOR THE OPTIONS");
  EXPECT_EQ(s.Row(16), "     FILENAME: USE CODEPAGE IN THIS FILENAME (TYPE 'KALDO /CP' FOR INFO)");
  EXPECT_EQ(s.Row(18), "THE SOURCE AND DESTINATIONFILES CAN BE ENTERED WITH FULL PATHNAMES");
  EXPECT_EQ(s.Cursor(), (Position{20, 1}));
}

TEST(ConsoleScreen, ControlBytesInTextNeverReachTheTerminal) {
  // An escape byte in a file name is a symbol on the screen: its glyph, or
  // "?" without a UTF-8 locale.
  struct Case {
    std::string lang, shown;
  };
  for (const Case& c : {Case{"LANG=C.UTF-8", "CONVERTING FILE X←[2JY IN CODEPAGE 850"},
                        Case{"LANG=C", "CONVERTING FILE X?[2JY IN CODEPAGE 850"}}) {
    SCOPED_TRACE(c.lang);
    TempDir dir;
    PtySession s({"x\x1b[2Jy,850,b.txt,852"}, {.cwd = dir.Path(), .env = {c.lang}});
    ASSERT_TRUE(s.WaitForText("Hit any key")) << s.Screen();
    EXPECT_EQ(s.Row(1), kBanner);
    EXPECT_EQ(s.Row(3), c.shown);
    s.Pump(300);
    s.Send("x");
    ExpectGivenBack(s, 1);
  }
}

TEST(ConsoleScreen, RedirectedOutputStreamIsAsWithoutTerminal) {
  TempDir dir;
  dir.Write("a.txt", "one\r\ntwo\r\n");
  const auto plain = RunKaldo({"a.txt,850,b.txt,852"}, {.cwd = dir.Path()});
  ASSERT_EQ(plain.status, 0);
  PtySession s({"a.txt,850,b.txt,852"}, {.cwd = dir.Path(), .stdoutPath = dir.Path("out")});
  ExpectGivenBack(s, 0);
  EXPECT_EQ(dir.Read("out"), plain.out);
  // ClearScreen and MoveCursor act on the terminal; the text does not.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.Row(row), "") << "row " << row;
  EXPECT_EQ(s.Cursor(), (Position{20, 1}));
}

// -q: the console on the terminal as always; with standard output
// redirected nothing goes there, and a report that would show only there
// reaches the terminal as the line on standard error.
TEST(ConsoleScreen, QuietKeepsTheConsoleAndDropsTheStream) {
  TempDir dir;
  dir.Write("a.txt", "one\r\ntwo\r\n");
  PtySession loud({"a.txt,850,b.txt,852"}, {.cwd = dir.Path()});
  ExpectGivenBack(loud, 0);
  PtySession quiet({"a.txt,850,b.txt,852", "-q"}, {.cwd = dir.Path()});
  ExpectGivenBack(quiet, 0);
  EXPECT_EQ(quiet.Screen(), loud.Screen());
  EXPECT_EQ(quiet.Row(20), "DONE.");
  EXPECT_EQ(quiet.Cursor(), loud.Cursor());

  PtySession failed({"-q", "gone.txt,850,b.txt,852"}, {.cwd = dir.Path(), .stdoutPath = dir.Path("out")});
  ExpectGivenBack(failed, 1);
  EXPECT_EQ(dir.Read("out"), "");
  EXPECT_NE(failed.Screen().find("kaldo: File not found: gone.txt\n"), std::string::npos) << failed.Screen();
  PtySession refused({"--quiet", "a.txt,850,b.txt,9"}, {.cwd = dir.Path(), .stdoutPath = dir.Path("out")});
  ExpectGivenBack(refused, 2);
  EXPECT_EQ(dir.Read("out"), "");
  EXPECT_NE(refused.Screen().find("kaldo: ILLEGAL DESTINATION CODEPAGE ( 9 )\n"), std::string::npos)
      << refused.Screen();
}

TEST(ConsoleScreen, TerminalThatAnswersNothingOrGoesAway) {
  {
    PtySession s({"/?"}, {.answerQueries = false});
    ExpectGivenBack(s, 0);
    EXPECT_EQ(s.Row(1), kBanner);
  }
  PtySession s({});
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:")) << s.Screen();
  s.Hangup();
  // Ended by the hangup signal after the normal cleanup: it neither hangs nor crashes.
  const int status = s.WaitForExit(10000);
  EXPECT_EQ(status, 128 + SIGHUP);
}

TEST(ConsoleStream, ClosedPipeLosesOnlyTheOutput) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 30000; ++i) source += "line\r\n";  // far more progress lines than a pipe holds
  dir.Write("a.txt", source);
  // The reader of the pipe ends at once; every later write to it fails.
  RunOptions options{.program = "/bin/sh", .cwd = dir.Path()};
  const auto run = RunKaldo({"-c", "(\"$0\" a.txt,850,b.txt,852; echo $? > status) | true", KALDO_BINARY}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read("status"), "0\n");
  EXPECT_EQ(dir.Read("b.txt"), source);
}

}  // namespace
