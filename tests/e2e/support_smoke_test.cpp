// The end-to-end helpers themselves, with /bin/sh as the child: what a later
// test reads back from them must be what the child really did.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vterm.h>

#include <filesystem>
#include <string>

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

// Options come by value, so a test can pass a braced list with just the fields it needs; the
// program is set last, so /bin/sh replaces whatever the caller put there.
RunOptions Shell(RunOptions options = {}) {
  options.program = "/bin/sh";
  return options;
}

PtyOptions ShellOnPty(PtyOptions options = {}) {
  options.program = "/bin/sh";
  return options;
}

TEST(TempDirTest, WritesReadsAndRemovesEvenReadOnlyTrees) {
  std::string root;
  {
    TempDir dir;
    root = dir.Path();
    // The explicit length keeps the NUL and what follows it; built from the bare literal, the
    // string would end after "a".
    const std::string bytes("a\0\r\n\xFF", 5);
    dir.Write("sub/file.txt", bytes);
    EXPECT_EQ(dir.Read("sub/file.txt"), bytes);
    EXPECT_TRUE(dir.Exists("sub/file.txt"));
    EXPECT_FALSE(dir.Exists("other.txt"));
    // Without write permission on sub, an ordinary user cannot unlink file.txt, so the destructor
    // at the end of this block has to get past that.
    chmod(dir.Path("sub").c_str(), 0500);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(RunKaldoTest, CapturesStatusStdoutAndStderrApart) {
  auto run = RunKaldo({"-c", "printf 'a\\r\\nb'; printf err >&2; exit 3"}, Shell());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "a\r\nb");
  EXPECT_EQ(run.err, "err");
}

TEST(RunKaldoTest, StatusAfterASignalIs128PlusItsNumber) {
  // $$ is the shell's own process ID, so the child dies by SIGTERM and the expected status is 143.
  EXPECT_EQ(RunKaldo({"-c", "kill -TERM $$"}, Shell()).status, 128 + 15);
}

TEST(RunKaldoTest, RunsInTheGivenDirectoryWithStdinFromBytes) {
  TempDir dir;
  dir.Write("IN.TXT", "file ");
  const std::string input("x\0y", 3);
  // The first cat finds IN.TXT by its relative name only if the working directory was set; the
  // second copies standard input, NUL included.
  auto run = RunKaldo({"-c", "cat IN.TXT; cat"}, Shell({.cwd = dir.Path(), .stdinBytes = input}));
  EXPECT_EQ(run.out, "file " + input);
}

TEST(RunKaldoTest, DefaultStdinIsNullAndThereIsNoControllingTerminal) {
  // The subshell contains the failed exec redirection, which could otherwise end the whole shell
  // before "notty" is echoed.
  auto run = RunKaldo({"-c", "cat; [ -c /dev/stdin ] && echo dev; (exec 3</dev/tty) 2>/dev/null || echo notty"},
                      Shell());
  EXPECT_EQ(run.out, "dev\nnotty\n");
}

TEST(RunKaldoTest, StdoutToAGivenFile) {
  TempDir dir;
  dir.Write("OUT", "old contents");
  // The old contents are longer than "new", so leftover bytes would show if the file were not
  // truncated.
  auto run = RunKaldo({"-c", "printf new"}, Shell({.stdoutPath = dir.Path("OUT")}));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.Read("OUT"), "new");
}

TEST(RunKaldoTest, KillsAChildThatDoesNotEndAndFails) {
  kaldo_test::RunResult run;
  EXPECT_NONFATAL_FAILURE(run = RunKaldo({"-c", "sleep 30"}, Shell({.timeoutMs = 200})), "killed after");
  EXPECT_EQ(run.status, 128 + 9);
}

TEST(PtySessionTest, ShowsTextWhereTheChildPutItAndTheCursorAfterIt) {
  // The child clears the screen and moves to row 3, column 5, counted from 1; "ab" fills columns 5
  // and 6, which leaves the cursor in column 7.
  PtySession s({"-c", "printf '\\033[2J\\033[3;5Hab'"}, ShellOnPty());
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(3), "    ab") << s.Screen();
  EXPECT_EQ(s.Cell(3, 5), U'a');
  EXPECT_EQ(s.Cell(3, 4), U' ');
  EXPECT_EQ(s.Cursor(), (Position{3, 7}));
}

TEST(PtySessionTest, WaitForExitShowsOutputUpToTheTerminalsEnd) {
  // A process left behind keeps writing after the child ended.
  PtySession s({"-c", "trap '' HUP; (sleep 0.2; printf late) & printf early"}, ShellOnPty());
  // The background subshell inherits the ignored SIGHUP, so it outlives the shell and writes
  // "late" about 0.2 s afterwards; returning as soon as the child ended would miss it.
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(1), "earlylate");
}

TEST(PtySessionTest, ShowsUtf8AsCodePoints) {
  // The octal bytes are E2 94 8C and C3 84, two characters in UTF-8 that take one cell each.
  PtySession s({"-c", "printf '\\342\\224\\214\\303\\204'"}, ShellOnPty());
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Cell(1, 1), U'\u250C');
  EXPECT_EQ(s.Cell(1, 2), U'\u00C4');
  EXPECT_EQ(s.Row(1), "\u250C\u00C4");
}

TEST(PtySessionTest, SizeAndEnvironmentReachTheChild) {
  // ${LC_ALL-none} gives "none" only when the variable is unset, so an empty LC_ALL would fail
  // too.
  PtySession s({"-c", "stty size; echo \"$LANG $TERM ${LC_ALL-none} ${EXTRA-none}\""},
               ShellOnPty({.rows = 20, .cols = 40, .env = {"TERM=vt100", "EXTRA=1"}}));
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(1), "20 40");
  EXPECT_EQ(s.Row(2), "C.UTF-8 vt100 none 1");
}

TEST(PtySessionTest, TypedKeysReachTheChild) {
  PtySession s({"-c", "read line; echo \"got:$line\""}, ShellOnPty());
  s.Send("hello\r");
  EXPECT_TRUE(s.WaitForText("got:hello")) << s.Screen();
  EXPECT_EQ(s.WaitForExit(), 0);
}

// The child asks where the cursor is and shows the answer it reads back.
constexpr const char* kAskCursor = "stty raw -echo; printf '\\033[5;9H\\033[6n'; head -c 6 | tr '\\033' E";

TEST(PtySessionTest, AnswersACursorPositionQuery) {
  // Raw mode lets head read the answer without a line end, and -echo keeps the terminal from
  // showing it itself. ESC[5;9R is six bytes, hence head -c 6; tr makes the ESC visible as E.
  PtySession s({"-c", kAskCursor}, ShellOnPty());
  EXPECT_TRUE(s.WaitForText("E[5;9R")) << s.Screen();
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(PtySessionTest, ASilentTerminalAnswersNothing) {
  PtySession s({"-c", kAskCursor}, ShellOnPty({.answerQueries = false}));
  EXPECT_FALSE(s.WaitForText("R", 300)) << s.Screen();
  // The child still waits for its answer: the destructor ends it.
}

TEST(PtySessionTest, FollowsCursorVisibilityAndShape) {
  // Each read holds the child so that its state can be checked. "set" follows the escape sequences
  // in the same output, so once it shows, they have taken effect.
  PtySession s({"-c", "printf ready; read x; printf '\\033[?25l\\033[4 qset'; read x"}, ShellOnPty());
  ASSERT_TRUE(s.WaitForText("ready"));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("set"));
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(PtySessionTest, TerminalSettingsBeforeAndAfterTheChild) {
  PtySession untouched({"-c", "true"}, ShellOnPty());
  EXPECT_EQ(untouched.WaitForExit(), 0);
  EXPECT_EQ(TermiosText(untouched.TermiosAfterExit()), TermiosText(untouched.SlaveTermios()));

  PtySession raw({"-c", "stty raw -echo"}, ShellOnPty());
  EXPECT_EQ(raw.WaitForExit(), 0);
  // Proves that the flags were not both clear beforehand; otherwise the next check could pass
  // without stty having done anything.
  EXPECT_NE(raw.SlaveTermios().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(raw.TermiosAfterExit().c_lflag & (ICANON | ECHO), 0u);
}

TEST(PtySessionTest, StdinAndStdoutFromFilesKeepTheTerminalAsControllingTerminal) {
  TempDir dir;
  // The printf runs only if neither descriptor 0 nor 1 is a terminal, and /dev/tty opens only with
  // a controlling terminal.
  PtySession s({"-c", "cat; [ -t 0 ] || [ -t 1 ] || printf 'on tty' >/dev/tty"},
               ShellOnPty({.stdinBytes = "abc", .stdoutPath = dir.Path("OUT")}));
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(dir.Read("OUT"), "abc");
  EXPECT_EQ(s.Row(1), "on tty");
}

TEST(PtySessionTest, HangupSendsSighup) {
  // With exec, sleep takes over the shell's process, so the status is that of sleep killed by
  // SIGHUP.
  PtySession s({"-c", "printf ready; exec sleep 30"}, ShellOnPty());
  ASSERT_TRUE(s.WaitForText("ready"));
  s.Hangup();
  EXPECT_EQ(s.WaitForExit(), 128 + 1);
}

TEST(PtySessionTest, KillsAChildThatDoesNotEndAndFails) {
  PtySession s({"-c", "exec sleep 30"}, ShellOnPty());
  int status = 0;
  // The macro passes only if the call reports a failure containing "killed after"; status is
  // declared outside so that it can be checked afterwards.
  EXPECT_NONFATAL_FAILURE(status = s.WaitForExit(200), "killed after");
  EXPECT_EQ(status, 128 + 9);
}

}  // namespace
