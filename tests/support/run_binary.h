// Temporary directories and running the real binary without a terminal.
//
//   kaldo_test::TempDir dir;
//   dir.Write("IN.TXT", "abc\r\n");
//   auto run = kaldo_test::RunKaldo({"IN.TXT,850,OUT.TXT,852"}, {.cwd = dir.Path()});
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(dir.Read("OUT.TXT"), "...");
//
// Helpers never throw: a failing helper marks the test failed (ADD_FAILURE)
// and returns an empty result.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kaldo_test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// at the end of the scope, even where a test took away its permissions.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The full path of `name` in the directory; the directory itself for "".
  std::string Path(const std::string& name = "") const;
  // Creates or replaces the file with exactly these bytes, making missing
  // parent directories.
  void Write(const std::string& name, const std::string& bytes) const;
  // The whole file as bytes.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string root_;
};

struct RunOptions {
  std::string program = KALDO_BINARY;
  std::string cwd = {};  // empty: the test's own working directory
  // Standard input: a file holding these bytes when set, else stdinPath.
  std::optional<std::string> stdinBytes = {};
  std::string stdinPath = "/dev/null";
  // Standard output: captured into RunResult::out when empty, else this file
  // (created or truncated, as a shell's ">" does; "/dev/null" works too).
  std::string stdoutPath = {};
  int timeoutMs = 20000;  // then the child is killed and the test fails
};

struct RunResult {
  int status = -1;  // exit code, or 128 + signal, as a shell shows it
  std::string out;  // standard output bytes (empty when sent to stdoutPath)
  std::string err;  // standard error bytes
};

// Runs options.program with `args` (argv[1] onward) in a new session without
// a controlling terminal, standard error captured, and waits for its end.
RunResult RunKaldo(const std::vector<std::string>& args, const RunOptions& options = {});

// Reads and writes whole files as bytes; a failure to do so fails the test.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kaldo_test
