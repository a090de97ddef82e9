// A program running in a pseudo-terminal whose output is fed into a terminal
// emulator (libvterm), so that a test can read back what a user would see.
//
//   kaldo_test::PtySession s({"/?"}, {.rows = 25, .cols = 80});
//   ASSERT_TRUE(s.WaitForText("SYNTAX", 5000)) << s.Screen();
//   EXPECT_EQ(s.Row(1), "...");
//   s.Send("\r");
//   EXPECT_EQ(s.WaitForExit(5000), 0);
//
// The child's output is only read while the test calls Pump, WaitForText,
// Send or WaitForExit; every one of them is bounded in time. The emulator's
// answers to queries (a cursor position report, for instance) are written
// back to the child during those calls. The destructor kills and reaps a
// child that is still running, so no test leaves a process behind.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_binary.h"

struct VTerm;
struct VTermScreen;

namespace kaldo_test {

struct PtyOptions {
  std::string program = KALDO_BINARY;
  int rows = 25;
  int cols = 80;
  std::string cwd = {};  // empty: the test's own working directory
  // Applied after the defaults LANG=C.UTF-8 and TERM=xterm (LC_ALL and
  // LC_CTYPE removed): "NAME=value" sets, a bare "NAME" removes.
  std::vector<std::string> env = {};
  // Standard input: the terminal, unless one of these is set (as RunOptions).
  std::optional<std::string> stdinBytes = {};
  std::string stdinPath = {};
  // Standard output to this file instead of the terminal; the terminal stays
  // the controlling terminal and standard error.
  std::string stdoutPath = {};
  bool answerQueries = true;  // false: the terminal sends nothing back
  // Started by a shell with job control (see StartJob) instead of leading a
  // session of its own, whose process group no stop signal would stop.
  enum class Job { None, Foreground, Background };
  Job job = Job::None;
};

// What the emulator tells about itself: filled in by libvterm while it is fed.
struct TerminalReport {
  bool cursorVisible = true;
  int cursorShape = 0;
  std::string answers;  // bytes the terminal sends back, not yet taken
};

struct Position {
  int row = 0;  // 1-based
  int col = 0;  // 1-based
  bool operator==(const Position&) const = default;
};

// Shows a position as "row,col" in failure messages.
inline void PrintTo(const Position& p, std::ostream* os) { *os << p.row << "," << p.col; }

class PtySession {
 public:
  // Starts options.program with `args` (argv[1] onward) on a new terminal of
  // options.rows x options.cols, which becomes its controlling terminal.
  explicit PtySession(const std::vector<std::string>& args, const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types these bytes (keys as the terminal sends them, e.g. "\033[A" for Up).
  void Send(const std::string& bytes);
  // Reads and shows the child's output for `ms` milliseconds.
  void Pump(int ms);
  // Pumps until `text` appears anywhere on the screen (within one row);
  // false on timeout.
  bool WaitForText(const std::string& text, int ms = 5000);
  // Pumps until the child has ended and all its output is shown; its status
  // as a shell shows it. On timeout the child is killed and the test fails.
  int WaitForExit(int ms = 10000);

  // UTF-8 text of row r (1-based), trailing blanks removed.
  std::string Row(int r) const;
  // The code point shown in row r, column c (1-based); a blank for an
  // erased cell.
  char32_t Cell(int r, int c) const;
  // All rows joined with '\n': for failure messages.
  std::string Screen() const;
  // Every byte read from the terminal so far, as the child wrote it (after
  // the terminal's own output processing, LF becoming CR LF).
  const std::string& Output() const { return output_; }
  Position Cursor() const;
  bool CursorVisible() const { return report_.cursorVisible; }
  // VTERM_PROP_CURSORSHAPE_BLOCK, _UNDERLINE or _BAR_LEFT.
  int CursorShape() const { return report_.cursorShape; }

  // The terminal's settings before the child started, and as the child left
  // them (read when WaitForExit saw it end).
  termios SlaveTermios() const { return termiosBefore_; }
  termios TermiosAfterExit() const;

  // Closes the terminal's master side: the child gets SIGHUP. Nothing more
  // can be read or sent afterwards.
  void Hangup();

  // The terminal takes a new size, as a window does when it is resized: the
  // child gets SIGWINCH, and the emulator has the new size.
  void Resize(int rows, int cols);
  // Writes NUL bytes, which a terminal ignores, into the terminal as another
  // program would until it takes no more: a terminal that has stopped reading
  // (while the test calls none of the reading functions).
  void FillTerminal();
  // The child's process id, for sending it signals.
  pid_t Pid() const { return pid_; }

  // The terminal's settings now.
  termios TermiosNow() const;
  // Erases the emulator's screen, so that a test can see what is drawn again.
  void ClearScreen();

  // Started with a PtyOptions::job, as a shell sees the child: the signal
  // that stopped it, 0 while it runs.
  int StoppedBy() const { return stoppedBy_; }
  // Pumps until the child is stopped; the signal that stopped it, 0 on timeout.
  int WaitForStop(int ms = 5000);
  // The shell takes the terminal back (its prompt, while the child is stopped).
  void TakeTerminalBack();
  // fg: the terminal to the child's group, then SIGCONT; waits until the
  // shell sees it continue.
  void Foreground();

 private:
  // Reads once (waiting up to `ms`), feeds the emulator and sends what is
  // pending; false when nothing more can come from the terminal.
  bool PumpOnce(int ms);
  void CloseSlave();
  // Takes the shell's reports that have come.
  void ReadReports();
  // Has the shell carry out a command; waits until it is done.
  void Command(char command);
  // Pumps until `done` is true; false on timeout.
  bool PumpUntil(const std::function<bool()>& done, int ms);
  // Kills the child (and its shell) and reaps it; its status.
  int KillChild();

  int rows_;
  int cols_;
  bool answerQueries_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the settings can be read after the end
  bool outputEnded_ = false;
  pid_t pid_ = -1;
  std::optional<int> status_;
  pid_t shell_ = -1;  // with job control: the shell, which reaps the child
  int commands_ = -1;
  int reports_ = -1;
  int stoppedBy_ = 0;
  int commandsDone_ = 0;
  std::optional<int> jobStatus_;  // the child's status as the shell reported it
  std::string toTerminal_;  // typed keys and answers not yet written
  termios termiosBefore_{};
  std::optional<termios> termiosAfter_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  TerminalReport report_;
  std::string output_;
  TempDir files_;  // the file standard input is read from
};

// The settings that matter for comparing two terminal states, in one line,
// so that EXPECT_EQ(TermiosText(a), TermiosText(b)) shows what differs.
std::string TermiosText(const termios& t);

}  // namespace kaldo_test
