#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace kaldo_test {

namespace {

std::vector<char*> PointerArray(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In a forked child: a new session, with the plan's terminal if it has one.
void LeadSession(const ChildPlan& plan) {
  if (setsid() < 0) _exit(127);
  if (plan.controllingTty >= 0 && ioctl(plan.controllingTty, TIOCSCTTY, 0) < 0) _exit(127);
}

// Runs in the forked child: only system calls from here to exec.
[[noreturn]] void ExecPlan(const ChildPlan& plan, char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across exec; the program must start clean.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
  if (plan.dirFd >= 0 && fchdir(plan.dirFd) < 0) _exit(127);
  // Every descriptor of the plan is 3 or higher, so no dup2 overwrites another.
  if (dup2(plan.stdinFd, 0) < 0 || dup2(plan.stdoutFd, 1) < 0 || dup2(plan.stderrFd, 2) < 0) {
    _exit(127);
  }
  close_range(3, ~0U, 0);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

pid_t StartChild(const ChildPlan& plan) {
  std::vector<char*> argv = PointerArray(plan.argv);
  std::vector<char*> envp = PointerArray(plan.env);
  pid_t pid = fork();
  if (pid == 0) {
    LeadSession(plan);
    ExecPlan(plan, argv.data(), envp.data());
  }
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return pid;
}

namespace {

void Report(int fd, JobReport::Kind kind, int value) {
  const JobReport report{kind, value};
  while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// The shell's loop, in the forked shell: system calls only. It looks for a
// command and for a change of the program's state every few milliseconds.
[[noreturn]] void RunShell(const ChildPlan& plan, bool foreground, int commands, int reports,
                           char* const* argv, char* const* envp) {
  // The test's other descriptors (the write end of a source pipe, for one)
  // must not be held open by the shell, which does not exec.
  std::array<int, 7> keep = {plan.dirFd, plan.stdinFd, plan.stdoutFd, plan.stderrFd, plan.controllingTty,
                             commands, reports};
  std::sort(keep.begin(), keep.end());
  int from = 3;
  for (int fd : keep) {
    if (fd > from) close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
    from = std::max(from, fd + 1);
  }
  close_range(static_cast<unsigned>(from), ~0U, 0);
  LeadSession(plan);
  // As an interactive shell: its own tcsetpgrp from the background must not
  // stop it, nor must the terminal's stop keys.
  for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(sig, SIG_IGN);
  const int tty = plan.controllingTty;
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) _exit(127);
  const pid_t job = fork();
  if (job == 0) {
    // The program waits until its group is set up, then runs.
    setpgid(0, 0);
    close(go[1]);  // a shell that dies first ends the wait
    char byte;
    ssize_t got;
    while ((got = read(go[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) _exit(127);
    ExecPlan(plan, argv, envp);
  }
  if (job < 0) _exit(127);
  setpgid(job, job);
  if (foreground) tcsetpgrp(tty, job);
  while (write(go[1], "g", 1) < 0 && errno == EINTR) {
  }
  close(go[0]);
  close(go[1]);
  Report(reports, JobReport::kStarted, job);

  for (;;) {
    pollfd ready{commands, POLLIN, 0};
    if (poll(&ready, 1, 5) == 1) {
      char command = 0;
      const ssize_t n = read(commands, &command, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) {
        kill(-job, SIGKILL);
        _exit(0);
      }
      if (n == 1 && command == kTakeTerminal) tcsetpgrp(tty, getpgrp());
      if (n == 1 && command == kForeground) {
        tcsetpgrp(tty, job);
        kill(-job, SIGCONT);
      }
      if (n == 1) Report(reports, JobReport::kDone, 0);
    }
    int status = 0;
    if (waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED) != job) continue;
    if (WIFSTOPPED(status)) Report(reports, JobReport::kStopped, WSTOPSIG(status));
    if (WIFCONTINUED(status)) Report(reports, JobReport::kContinued, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      Report(reports, JobReport::kEnded, ShellStatus(status));
      _exit(0);
    }
  }
}

}  // namespace

ShellJob StartJob(const ChildPlan& plan, bool foreground) {
  std::vector<char*> argv = PointerArray(plan.argv);
  std::vector<char*> envp = PointerArray(plan.env);
  int commands[2];
  int reports[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(reports, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  ShellJob job;
  job.commands = MoveHigh(commands[1]);
  job.reports = MoveHigh(reports[0]);
  const int shellCommands = MoveHigh(commands[0]);
  const int shellReports = MoveHigh(reports[1]);
  job.shell = fork();
  if (job.shell == 0) {
    // The test's ends: the shell sees the commands end when the test closes them.
    close(job.commands);
    close(job.reports);
    RunShell(plan, foreground, shellCommands, shellReports, argv.data(), envp.data());
  }
  if (job.shell < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  close(shellCommands);
  close(shellReports);
  fcntl(job.reports, F_SETFL, fcntl(job.reports, F_GETFL) | O_NONBLOCK);
  return job;
}

int ShellStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

std::optional<int> ReapIfEnded(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) return ShellStatus(status);
  if (got < 0) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    return -1;
  }
  return std::nullopt;
}

int KillAndReap(pid_t pid) {
  // The child leads its own session group; anything it started goes too.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid ? ShellStatus(status) : -1;
}

int MoveHigh(int fd) {
  if (fd < 0) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  if (high < 0) ADD_FAILURE() << "fcntl: " << std::strerror(errno);
  return high;
}

int OpenHigh(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    return -1;
  }
  return MoveHigh(fd);
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : changes) {
    std::string prefix = change.substr(0, change.find('=')) + "=";
    std::vector<std::string> kept;
    for (const std::string& entry : env) {
      if (!entry.starts_with(prefix)) kept.push_back(entry);
    }
    if (change.find('=') != std::string::npos) kept.push_back(change);
    env = kept;
  }
  return env;
}

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace kaldo_test
