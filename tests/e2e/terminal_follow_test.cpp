// The display follows the real terminal: windows smaller than the screen,
// resizes, a terminal that stops reading, signals, stop and continue. The
// source is a pipe that the test feeds, so that a conversion lasts as long as
// the test needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/pty_screen.h"
#include "support/run_binary.h"

using kaldo_test::Position;
using kaldo_test::PtyOptions;
using kaldo_test::PtySession;
using kaldo_test::TempDir;
using kaldo_test::TermiosText;

namespace {

constexpr const char* kBanner = "KALDO CODEPAGE CONVERTER VER 1.10";

// Checks what every end must leave: the cursor shown, the terminal's
// settings as before.
void ExpectGivenBack(PtySession& s, int status) {
  EXPECT_EQ(s.WaitForExit(10000), status) << s.Screen();
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(TermiosText(s.TermiosAfterExit()), TermiosText(s.SlaveTermios()));
}

// "line 0001" CR LF and so on: plain ASCII, the same in codes 850 and 852.
std::string Lines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    const std::string number = std::to_string(i);
    text += "line " + std::string(4 - std::min<std::size_t>(4, number.size()), '0') + number + "\r\n";
  }
  return text;
}

// A named pipe as the source: kaldo converts what is written to it and ends
// when it is closed.
class Feed {
 public:
  explicit Feed(const TempDir& dir) : path_(dir.Path("src")) {
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
    fd_ = kaldo_test::OpenHigh(path_, O_RDWR);  // never waits for the reader
  }
  ~Feed() { Close(); }
  void Write(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) {
        ADD_FAILURE() << "writing the pipe";
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::vector<std::string> Rows(const PtySession& s, int rows) {
  std::vector<std::string> text;
  for (int r = 1; r <= rows; ++r) text.push_back(s.Row(r));
  return text;
}

// The window: `rows` x `cols` of the screen `full` (ASCII rows) from row `top`.
void ExpectWindow(const PtySession& s, const std::vector<std::string>& full, int top, int rows, int cols) {
  for (int r = 1; r <= rows; ++r) {
    std::string expected = full[static_cast<std::size_t>(top + r - 2)].substr(0, static_cast<std::size_t>(cols));
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(s.Row(r), expected) << "window row " << r << "\n" << s.Screen();
  }
}

// However few rows the window has, the screen keeps its 25 rows: the run
// ends with "DONE." (row 20 of the screen) on the window's row before last,
// the cursor below it, where the shell's next line goes.
TEST(TerminalFollow, SmallWindowsEndWithDoneAboveTheCursor) {
  struct Size {
    int cols, rows;
  };
  for (const Size size : {Size{80, 19}, Size{80, 10}, Size{40, 8}, Size{20, 5}}) {
    SCOPED_TRACE(testing::Message() << size.cols << "x" << size.rows);
    TempDir dir;
    dir.Write("a.txt", Lines(1, 3));
    PtySession s({"a.txt,850,b.txt,852"}, {.rows = size.rows, .cols = size.cols, .cwd = dir.Path()});
    ExpectGivenBack(s, 0);
    EXPECT_EQ(s.Row(size.rows - 1), "DONE.") << s.Screen();
    EXPECT_EQ(s.Cursor(), (Position{size.rows, 1}));
    EXPECT_EQ(dir.Read("b.txt"), Lines(1, 3));
  }
}

TEST(TerminalFollow, ResizeDuringAConversion) {
  TempDir dir;
  Feed feed(dir);
  PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path()});
  feed.Write(Lines(1, 500));
  ASSERT_TRUE(s.WaitForText("LINE #: 500")) << s.Screen();
  s.Pump(200);
  const std::vector<std::string> full = Rows(s, 25);
  s.Resize(15, 40);
  s.Pump(300);
  ExpectWindow(s, full, 1, 15, 40);
  s.Resize(25, 80);
  s.Pump(300);
  ExpectWindow(s, full, 1, 25, 80);
  // Ending in the small window: it shows rows 7 to 21, the cursor on row 21
  // below "DONE.".
  s.Resize(15, 40);
  feed.Write(Lines(501, 500));
  feed.Close();
  ExpectGivenBack(s, 0);
  std::vector<std::string> last = full;
  last[6] = "LINE #: 1000";
  last[19] = "DONE.";
  ExpectWindow(s, last, 7, 15, 40);
  EXPECT_EQ(s.Cursor(), (Position{15, 1}));
  EXPECT_EQ(dir.Read("b.txt"), Lines(1, 1000));
}

// On the prompt row 20 the window of 15 rows shows rows 6 to 20; what is
// typed beyond its columns is kept and shows once the window is wide again.
TEST(TerminalFollow, ResizeDuringTheDialogue) {
  PtySession s({});
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:")) << s.Screen();
  const std::string typed(30, 'a');
  s.Send(typed);
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:" + typed)) << s.Screen();
  s.Pump(200);
  const std::vector<std::string> full = Rows(s, 25);
  s.Resize(15, 40);
  s.Pump(300);
  ExpectWindow(s, full, 6, 15, 40);
  EXPECT_EQ(s.Cursor(), (Position{15, 40}));
  s.Send("bcd");
  s.Pump(300);
  ExpectWindow(s, full, 6, 15, 40);
  s.Resize(25, 80);
  s.Pump(300);
  std::vector<std::string> wide = full;
  wide[19] += "bcd";
  ExpectWindow(s, wide, 1, 25, 80);
  EXPECT_EQ(s.Cursor(), (Position{20, 50}));
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  s.Pump(300);
  s.Send("x");
  ExpectGivenBack(s, 130);
  EXPECT_EQ(s.Row(20), "SOURCE FILENAME:" + typed + "bcd*Break*");
}

// While nobody reads the terminal the conversion goes on to its end; only
// the last screen waits, and shows once the terminal is read again.
TEST(TerminalFollow, TerminalThatStopsReadingDoesNotStopTheConversion) {
  TempDir dir;
  Feed feed(dir);
  PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path()});
  feed.Write(Lines(1, 10));
  ASSERT_TRUE(s.WaitForText("LINE #: 10")) << s.Screen();
  s.FillTerminal();
  // Two seconds of lines, the terminal unread.
  for (int part = 0; part < 20; ++part) {
    feed.Write(Lines(11 + part * 100, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  feed.Close();
  const std::string expected = Lines(1, 2010);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dir.Read("b.txt").size() < expected.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(dir.Read("b.txt"), expected) << "the conversion waited for the terminal";
  ExpectGivenBack(s, 0);
  EXPECT_EQ(s.Row(1), "KALDO CODEPAGE CONVERTER VER 1.10");
  EXPECT_EQ(s.Row(7), "LINE #: 2010");
  EXPECT_EQ(s.Row(20), "DONE.");
  EXPECT_EQ(s.Cursor(), (Position{21, 1}));
}

// Signals in the middle of a conversion: an ending one ends the run by
// itself, whole lines kept; a stop and a continue let it go on to its end.
// The terminal is given back either way.
TEST(TerminalFollow, SignalsDuringAConversion) {
  struct Case {
    std::vector<int> signals;
    int status;
  };
  for (const Case& c : {Case{{SIGQUIT}, 128 + SIGQUIT}, Case{{SIGUSR1}, 128 + SIGUSR1},
                        Case{{SIGALRM}, 128 + SIGALRM}, Case{{SIGTSTP, SIGCONT}, 0}}) {
    SCOPED_TRACE(strsignal(c.signals[0]));
    TempDir dir;
    Feed feed(dir);
    PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path()});
    const std::string expected = Lines(1, 3000);
    feed.Write(expected.substr(0, expected.size() / 2 + 5));  // ends inside a line
    ASSERT_TRUE(s.WaitForText("LINE #: 1500")) << s.Screen();
    s.Pump(100);
    for (int number : c.signals) {
      const std::size_t before = s.Output().size();
      kill(s.Pid(), number);
      s.Pump(300);
      if (number == SIGTSTP) {
        EXPECT_NE(s.Output().find("\x1b[?25h", before), std::string::npos) << "the cursor shown on the stop";
      }
    }
    if (c.status == 0) {
      feed.Write(expected.substr(expected.size() / 2 + 5));
      feed.Close();
    }
    ExpectGivenBack(s, c.status);
    const std::string written = dir.Read("b.txt");
    EXPECT_EQ(expected.substr(0, written.size()), written);
    if (c.status == 0) {
      EXPECT_EQ(written, expected);
      EXPECT_EQ(s.Row(7), "LINE #: 3000");
      EXPECT_EQ(s.Row(20), "DONE.");
    } else {
      EXPECT_EQ(written, Lines(1, 1500)) << "the whole lines converted";
    }
  }
}

// With a shell's job control, as a user has it: the stop signal stops the
// program with the terminal given back as it was before the start, the
// screen left as it stands and the cursor shown; after fg the raw modes are
// set again and the whole window drawn again.
void ExpectStopped(PtySession& s, int signal) {
  ASSERT_EQ(s.WaitForStop(), signal) << s.Screen();
  s.TakeTerminalBack();
  s.Pump(200);
  EXPECT_EQ(TermiosText(s.TermiosNow()), TermiosText(s.SlaveTermios()));
  EXPECT_TRUE(s.CursorVisible());
}

void ExpectContinued(PtySession& s) {
  s.ClearScreen();
  s.Foreground();
  ASSERT_TRUE(s.WaitForText(kBanner)) << "drawn again after fg\n" << s.Screen();
  s.Pump(200);
  EXPECT_EQ(s.StoppedBy(), 0) << "stopped again";
  termios raw = s.SlaveTermios();
  cfmakeraw(&raw);
  EXPECT_EQ(TermiosText(s.TermiosNow()), TermiosText(raw));
}

TEST(TerminalFollow, StopAndFgDuringAConversion) {
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    Feed feed(dir);
    PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path(), .job = PtyOptions::Job::Foreground});
    const std::string expected = Lines(1, 3000);
    feed.Write(expected.substr(0, expected.size() / 2 + 5));  // ends inside a line
    ASSERT_TRUE(s.WaitForText("LINE #: 1500")) << s.Screen();
    s.Pump(100);
    kill(s.Pid(), signal);
    ExpectStopped(s, signal);
    EXPECT_EQ(s.Row(1), kBanner);
    EXPECT_EQ(s.Row(7), "LINE #: 1500");
    ExpectContinued(s);
    EXPECT_EQ(s.Row(7), "LINE #: 1500");
    feed.Write(expected.substr(expected.size() / 2 + 5));
    feed.Close();
    ExpectGivenBack(s, 0);
    EXPECT_EQ(dir.Read("b.txt"), expected);
    EXPECT_EQ(s.Row(7), "LINE #: 3000");
    EXPECT_EQ(s.Row(20), "DONE.");
  }
}

// While the dialogue waits for a key: after fg the prompt and what was typed
// are drawn again, and typing goes on.
TEST(TerminalFollow, StopAndFgInTheDialogue) {
  PtySession s({}, {.job = PtyOptions::Job::Foreground});
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:")) << s.Screen();
  s.Send("abc");
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:abc")) << s.Screen();
  kill(s.Pid(), SIGTSTP);
  ExpectStopped(s, SIGTSTP);
  EXPECT_EQ(s.Row(20), "SOURCE FILENAME:abc");
  ExpectContinued(s);
  EXPECT_EQ(s.Row(20), "SOURCE FILENAME:abc") << s.Screen();
  EXPECT_EQ(s.Cursor(), (Position{20, 20}));
  s.Send("def");
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:abcdef")) << s.Screen();
  s.Send("\x03");
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  s.Pump(300);
  s.Send("x");
  ExpectGivenBack(s, 130);
}

// Started in the background, the first setting of the raw modes stops the
// program (SIGTTOU); it leaves the terminal as it found it, and after fg it
// sets its modes, draws and converts to the end.
TEST(TerminalFollow, StartedInTheBackgroundRunsAfterFg) {
  TempDir dir;
  Feed feed(dir);
  PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path(), .job = PtyOptions::Job::Background});
  feed.Write(Lines(1, 100));
  ExpectStopped(s, SIGTTOU);
  ExpectContinued(s);
  feed.Write(Lines(101, 100));
  feed.Close();
  ExpectGivenBack(s, 0);
  EXPECT_EQ(dir.Read("b.txt"), Lines(1, 200));
  EXPECT_EQ(s.Row(7), "LINE #: 200");
  EXPECT_EQ(s.Row(20), "DONE.");
}

// Opening a FIFO waits for its writer: the screen is shown meanwhile.
TEST(TerminalFollow, TheScreenShowsWhileASourceFifoWaitsForItsWriter) {
  TempDir dir;
  const std::string fifo = dir.Path("src");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession s({"src,850,b.txt,852"}, {.cwd = dir.Path()});
  EXPECT_TRUE(s.WaitForText("CONVERTING FILE SRC IN CODEPAGE 850", 3000)) << s.Screen();
  EXPECT_EQ(s.Row(1), kBanner);
  const int writer = kaldo_test::OpenHigh(fifo, O_WRONLY);
  ASSERT_EQ(write(writer, "abc\r\n", 5), 5);
  close(writer);
  ExpectGivenBack(s, 0);
  EXPECT_EQ(dir.Read("b.txt"), "abc\r\n");
}

// Behind a destination that takes its lines slowly (a FIFO of one page, read
// 4 KB at a time) the count shown keeps up with what it has taken.
TEST(TerminalFollow, TheCountKeepsUpWithASlowDestination) {
  TempDir dir;
  const std::string line = std::string(1998, 'a') + "\r\n";
  std::string source;
  for (int i = 0; i < 60; ++i) source += line;
  dir.Write("a.txt", source);
  const std::string fifo = dir.Path("b.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = kaldo_test::OpenHigh(fifo, O_RDONLY | O_NONBLOCK);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  PtySession s({"a.txt,850,b.txt,852"}, {.cwd = dir.Path()});
  std::string taken;
  char part[4096];
  for (int round = 0; round < 20; ++round) {
    s.Pump(100);
    const ssize_t got = read(reader, part, sizeof part);
    if (got > 0) taken.append(part, static_cast<std::size_t>(got));
    s.Pump(100);
    const std::string row = s.Row(7);
    const std::size_t lines = taken.size() / line.size();
    ASSERT_EQ(row.rfind("LINE #: ", 0), 0u) << s.Screen();
    EXPECT_GE(std::stoul(row.substr(8)), lines) << "the count shown is behind";
  }
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       taken.size() < source.size() && std::chrono::steady_clock::now() < deadline;) {
    const ssize_t got = read(reader, part, sizeof part);
    if (got > 0) taken.append(part, static_cast<std::size_t>(got));
    s.Pump(5);
  }
  EXPECT_EQ(taken, source);
  ExpectGivenBack(s, 0);
  EXPECT_EQ(s.Row(7), "LINE #: 60");
  close(reader);
}

// A second signal while the end by the first waits on a destination that
// nobody reads (a FIFO): the end is cut short, and the terminal is given back
// all the same.
TEST(TerminalFollow, ASecondSignalCutsTheEndShortAndGivesTheTerminalBack) {
  TempDir dir;
  dir.Write("a.txt", Lines(1, 200000));  // more than the pipe holds, made to hold 1 MiB
  const std::string fifo = dir.Path("b.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = kaldo_test::OpenHigh(fifo, O_RDWR);  // open, never read
  PtySession s({"a.txt,850,b.txt,852"}, {.cwd = dir.Path()});
  s.Pump(500);  // the pipe is full: the run waits on it
  kill(s.Pid(), SIGTERM);
  s.Pump(300);  // the end waits on it too, writing the whole lines held
  kill(s.Pid(), SIGTERM);
  ExpectGivenBack(s, 128 + SIGTERM);
  close(reader);
}

// /dev/tty is the terminal that standard output is: no destination either.
TEST(TerminalFollow, TheControllingTerminalIsNoDestination) {
  TempDir dir;
  dir.Write("a.txt", "abc\r\n");
  PtySession s({"a.txt,850,/dev/tty,852"}, {.cwd = dir.Path()});
  ASSERT_TRUE(s.WaitForText("Hit any key")) << s.Screen();
  EXPECT_NE(s.Screen().find("File already open"), std::string::npos) << s.Screen();
  s.Pump(300);  // keys typed before the wait are discarded
  s.Send("x");
  ExpectGivenBack(s, 1);
}

}  // namespace
