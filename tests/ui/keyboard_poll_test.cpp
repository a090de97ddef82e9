// PollKey, DiscardTypedKeys and WaitForKey, with standard input a pseudo-
// terminal in raw mode (keys written to its master side) or a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "ui/console.h"
#include "ui/console_testing.h"
#include "ui/keyboard.h"
#include "ui/keyboard_testing.h"

namespace {

using kaldo::PollKey;

// Standard input replaced for the test, given back afterwards.
class StandardInput : public testing::Test {
 protected:
  void SetUp() override { saved_ = dup(0); }
  void TearDown() override {
    dup2(saved_, 0);
    close(saved_);
    if (master_ >= 0) close(master_);
  }

  // A terminal as standard input; keys are typed on master_.
  void UseTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    dup2(slave, 0);
    close(slave);
    kaldo::OpenConsoleForTest(80, 25, false, true);
  }

  // A pipe holding these bytes as standard input.
  void UseBytes(const std::string& bytes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
    kaldo::OpenConsoleForTest(80, 25, false, false);
  }

  // Returns once the terminal has passed the keys on to standard input, where
  // they wait to be read (in raw mode byte for byte).
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waiting = 0;
    while (ioctl(0, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) < keys.size() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(static_cast<std::size_t>(waiting), keys.size()) << "the terminal kept the keys";
  }

  int master_ = -1;

 private:
  int saved_ = -1;
};

TEST_F(StandardInput, PollKeyAtTheTerminal) {
  UseTerminal();
  EXPECT_EQ(PollKey(), "");
  struct Case {
    std::string keys, key;
  };
  const Case cases[] = {
      {"\x1bOP", std::string("\0\x3b", 2)},   // F1: 0 59
      {"\x1b[A", std::string("\0\x48", 2)},   // Up: 0 72
      {"\x1b[3~", std::string("\0\x53", 2)},  // Del: 0 83
      {"\x1b[1;2P", std::string("\0\x54", 2)},  // Shift-F1: 0 84
      {"\x1b", "\x1b"},                       // a lone Esc, after its timeout
      {"\r", "\r"},
      {"\x7f", "\b"},                         // Backspace
      {"\t", "\t"},
      {"\x03", "\x03"},                       // Ctrl-C is a key here
      {"\x1b[1;5A" "a", "a"},                 // a key the editor skips is dropped
      {"\xd0", "\xd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Type(c.keys);
    EXPECT_EQ(PollKey(), c.key);
    EXPECT_EQ(PollKey(), "");
  }
}

TEST_F(StandardInput, KeysWaitUntilReadOrDiscarded) {
  UseTerminal();
  Type("ab");
  EXPECT_EQ(PollKey(), "a");   // both bytes have been read; b waits in the program
  Type("c");
  EXPECT_EQ(PollKey(), "b");
  kaldo::DiscardTypedKeys();   // c, and nothing else
  EXPECT_EQ(PollKey(), "");
  Type("d\x1b[2");
  kaldo::DiscardTypedKeys();
  EXPECT_EQ(PollKey(), "");
}

TEST_F(StandardInput, WaitForKeyTakesOneKey) {
  UseTerminal();
  Type("\x1b[24~z");
  kaldo::WaitForKey();  // F12, whole
  EXPECT_EQ(PollKey(), "z");
}

TEST_F(StandardInput, TerminalGoneEndsTheWaits) {
  UseTerminal();
  close(master_);  // the terminal hangs up
  master_ = -1;
  EXPECT_EXIT(
      {
        kaldo::WaitForKey();
        _exit(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(PollKey(), std::nullopt);  // the end of input, for the caller to end the program
}

TEST_F(StandardInput, PollKeyFromRedirectedInput) {
  UseBytes(std::string("\x1b[A\0\x7f", 5));
  for (const std::string& key : {std::string("\x1b"), std::string("["), std::string("A"), std::string(1, '\0'), std::string("\x7f")})
    EXPECT_EQ(PollKey(), key);
  EXPECT_EQ(PollKey(), std::nullopt);
  EXPECT_EQ(PollKey(), std::nullopt);
}

TEST_F(StandardInput, WaitForKeyAtEndOfRedirectedInput) {
  UseBytes("");
  kaldo::WaitForKey();  // returns
  SUCCEED();
}

}  // namespace
