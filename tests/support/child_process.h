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
