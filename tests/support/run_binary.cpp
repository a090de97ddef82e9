/*
 * Runs a program as a child process with its standard streams tied to files, and keeps those files
 * and the tests' own in temporary directories that are removed on destruction. RunKaldo collects
 * descriptors in a ChildPlan, starts the child, polls until it ends or the time is up, and only
 * then reads the captured files into the result. Failures are recorded with ADD_FAILURE, so the
 * calling test goes on with an empty or partial result.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/child_process.h"

namespace kaldo_test {

namespace fs = std::filesystem;

namespace {

// Gives the owner full access to a tree again, so that it can be removed
// after a test made parts of it read-only.
void GrantOwnerAccess(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory outside the tree is neither
  // entered nor changed. Plain files are skipped too: removing them depends on the permissions of
  // their directory.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  // Must come before the iteration, since listing a directory and reaching its entries need these
  // permissions.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    GrantOwnerAccess(entry.path());
  }
}

std::string Describe(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kaldo-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  }
  root_ = pattern;
}

TempDir::~TempDir() {
  GrantOwnerAccess(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempDir::Path(const std::string& name) const {
  return name.empty() ? root_ : root_ + "/" + name;
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::error_code ec;
  fs::create_directories(fs::path(Path(name)).parent_path(), ec);
  WriteFile(Path(name), bytes);
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(Path(name)); }

bool TempDir::Exists(const std::string& name) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(Path(name), ec));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out errors on buffered bytes, which the destructor would drop silently.
  if (!out.flush()) ADD_FAILURE() << "cannot write " << path;
}

RunResult RunKaldo(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir capture;
  ChildPlan plan;
  plan.argv.push_back(options.program);
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  plan.env = EnvironmentWith({});

  std::string stdinPath = options.stdinPath;
  // Tests whether the optional is set, not its content: an empty string still gives an empty file
  // instead of stdinPath.
  if (options.stdinBytes) {
    stdinPath = capture.Path("stdin");
    WriteFile(stdinPath, *options.stdinBytes);
  }
  std::string stdoutPath = options.stdoutPath.empty() ? capture.Path("stdout") : options.stdoutPath;
  plan.stdinFd = OpenHigh(stdinPath, O_RDONLY);
  plan.stdoutFd = OpenHigh(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
  plan.stderrFd = OpenHigh(capture.Path("stderr"), O_WRONLY | O_CREAT | O_TRUNC);
  if (!options.cwd.empty()) plan.dirFd = OpenHigh(options.cwd, O_RDONLY | O_DIRECTORY);

  RunResult result;
  bool ready = plan.stdinFd >= 0 && plan.stdoutFd >= 0 && plan.stderrFd >= 0 &&
               (options.cwd.empty() || plan.dirFd >= 0);
  pid_t pid = ready ? StartChild(plan) : -1;
  // The parent's copies are closed on every path, also when only some of the opens succeeded.
  for (int fd : {plan.stdinFd, plan.stdoutFd, plan.stderrFd, plan.dirFd}) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) return result;

  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  std::optional<int> status = ReapIfEnded(pid);
  while (!status && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = ReapIfEnded(pid);
  }
  // A child killed at the deadline still has its status and the output written so far returned.
  if (!status) {
    status = KillAndReap(pid);
    ADD_FAILURE() << "killed after " << options.timeoutMs << " ms: " << Describe(plan.argv);
  }
  result.status = *status;
  if (options.stdoutPath.empty()) result.out = ReadFile(stdoutPath);
  result.err = ReadFile(capture.Path("stderr"));
  return result;
}

}  // namespace kaldo_test
