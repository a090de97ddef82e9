// Starting, watching and ending a child process for the end-to-end helpers.
// Shared by RunKaldo and PtySession; tests normally use those two instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kaldo_test {

using Clock = std::chrono::steady_clock;

// Everything the child gets. The descriptors are the parent's; they are
// placed on 0, 1 and 2 in the child, and every other descriptor is closed.
struct ChildPlan {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  int dirFd = -1;                 // working directory; -1 keeps the test's own
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  int controllingTty = -1;  // made the new session's terminal; -1: none
};

// Forks and executes the plan in a new session (setsid), all signals at their
// default action and unblocked. A child that cannot be executed ends with 127.
pid_t StartChild(const ChildPlan& plan);

// A shell with job control, as an interactive one runs a command: it leads a
// new session on plan.controllingTty and starts the plan in a process group of
// its own, which it makes the terminal's foreground group before the program
// runs, or leaves in the background. It reads commands (one byte each) and
// reports what it did and saw as JobReport records.
struct ShellJob {
  pid_t shell = -1;
  int commands = -1;  // the test writes JobCommand bytes here
  int reports = -1;   // and reads JobReport records here (non-blocking)
};

enum JobCommand : char {
  kTakeTerminal = 't',  // the shell makes its own group the foreground, as for its prompt
  kForeground = 'f',    // fg: the terminal to the program's group, then SIGCONT
};

struct JobReport {
  enum Kind : char {
    kStarted = 'p',    // value: the program's process id (and group)
    kStopped = 's',    // value: the signal that stopped it
    kContinued = 'c',
    kEnded = 'e',      // value: its status as a shell shows it
    kDone = 'd',       // a command was carried out
  };
  Kind kind;
  int value;
};

// Forks the shell. It ends once the program has ended and that is reported;
// when the command pipe is closed it kills the program's group and ends.
ShellJob StartJob(const ChildPlan& plan, bool foreground);

// The status as a shell shows it: the exit code, or 128 + the signal.
int ShellStatus(int waitStatus);

// Reaps the child if it has ended; its status as a shell shows it.
std::optional<int> ReapIfEnded(pid_t pid);

// Kills the child's whole session group and reaps it; its status.
int KillAndReap(pid_t pid);

// Opens a file as a descriptor numbered 3 or higher, close-on-exec, so that
// it can never collide with the standard descriptors of the child. -1 and a
// test failure when it cannot be opened.
int OpenHigh(const std::string& path, int flags);

// Moves a descriptor to 3 or higher, close-on-exec (closing the original).
int MoveHigh(int fd);

// The environment of the test process with `changes` applied in order:
// "NAME=value" sets NAME, a bare "NAME" removes it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

// Milliseconds left until the deadline, at least 0.
int MillisecondsUntil(Clock::time_point deadline);

}  // namespace kaldo_test
