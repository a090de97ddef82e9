#include "support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Runs in the forked child: only system calls from here to exec.
[[noreturn]] void ExecChild(const ChildPlan& plan, char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across exec; the program must start clean.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);

  if (setsid() < 0) _exit(127);
  if (plan.controllingTty >= 0 && ioctl(plan.controllingTty, TIOCSCTTY, 0) < 0) _exit(127);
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
  if (pid == 0) ExecChild(plan, argv.data(), envp.data());
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return pid;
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
