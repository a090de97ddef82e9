// The real binary on command lines of the file form that are wrong: one line
// on standard error, status 2, nothing drawn and no file touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;

TEST(FileFormCommandLine, WrongOnesEndWithTheirLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: any one line starting with "kaldo: "
  };
  const Case cases[] = {
      {{"-f", "1251", "-t", "bogus", "x"}, ""},
      {{"-f", "1207", "x"}, "kaldo: illegal source code 1207 (see kaldo --help)\n"},
      {{"-f", "1251", "-r", "x"}, "kaldo: -r needs -o DIR or -i (see kaldo --help)\n"},
      {{"x", "-j"}, "kaldo: option -j needs a value (see kaldo --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    dir.Write("x", "\xC0\xC1\r\n");
    const auto run = RunKaldo(c.args, RunOptions{.cwd = dir.Path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    if (c.err.empty()) {
      EXPECT_EQ(run.err.rfind("kaldo: ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(dir.Read("x"), "\xC0\xC1\r\n");
  }
}

// --help and --version answer as they do for the tail, wrong options or not.
TEST(FileFormCommandLine, HelpAndVersionAnswerFirst) {
  const auto version = RunKaldo({"-f", "1207", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kaldo " KALDO_VERSION "\n");
  EXPECT_EQ(version.err, "");
  const auto help = RunKaldo({"-r", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, RunKaldo({"--help"}).out);
}

}  // namespace
