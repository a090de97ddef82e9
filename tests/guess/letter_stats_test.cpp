// The committed letter statistics are what their script makes from the
// packages, where these are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

TEST(LetterStats, MatchTheirSourcePackages) {
  const std::string command = "python3 " KALDO_SOURCES "/../tools/make_letter_stats.py --check";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the source packages are not installed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
