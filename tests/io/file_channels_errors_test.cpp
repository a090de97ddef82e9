// Every failure of the channels ends the run with the report of its own error
// number, and leaves the files as they must be: the source intact, the
// destination holding exactly the lines written before the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/signals.h"
#include "io/block_size.h"
#include "support/numbered_channels.h"
#include "support/channel_fixture.h"
#include "support/run_binary.h"

namespace kaldo {
namespace {

using kaldo_test::ReadFile;

class FileChannelErrorsTest : public kaldo_test::ChannelTest {};

// Exactly one report, of this number; the location is the caller's.
void ExpectOneReport(const std::string& report, ErrorNumber number) {
  const std::string start = "\r\n" + std::string(ErrorMessageFor(number)) + " in module KALDO    at address ";
  EXPECT_EQ(report.substr(0, start.size()), start) << "report: " << report;
  EXPECT_EQ(report.size(), start.size() + std::string("XXXX:XXXX\r\n").size()) << "report: " << report;
}

// Runs the statements in a child whose standard output goes to a file; the
// child must end with the report of `number` and no other.
#define EXPECT_FATAL(number, ...)                                                        \
  do {                                                                                   \
    const std::string report = dir_.Path("report");                                      \
    EXPECT_EXIT(                                                                         \
        {                                                                                \
          dup2(open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);             \
          __VA_ARGS__;                                                                   \
        },                                                                               \
        testing::ExitedWithCode(1), "");                                                 \
    ExpectOneReport(ReadFile(report), number);                                           \
  } while (false)

struct NameCase {
  std::string name;
  ErrorNumber number;
};

TEST_F(FileChannelErrorsTest, BadNamesAreRefusedInBothDirections) {
  ASSERT_EQ(symlink("loop", "loop"), 0);
  std::string deep;  // short components, longer than a path may be as a whole
  while (deep.size() <= PATH_MAX) deep += "d/";
  const std::vector<NameCase> cases = {
      {"", 52},
      {"a\x1F" "b", 64}, {"\x01", 64}, {"sub/a\tb/x", 64}, {"a\nb", 64},  // bytes below 20h
      {"*.txt", 64}, {"sub\\a?", 64}, {"sub/x*", 64}, {"../?", 64},      // wildcards in the last component
      {std::string(256, 'n'), 64}, {"sub/" + std::string(256, 'n') + "/x", 64},  // a component too long
      {deep + "x", 64},
      {"loop", 64},                                                   // symbolic links without end
      {"c:x.txt", 68}, {"C:\\X.TXT", 68}, {"z:", 68}, {".:x", 68},   // no drives
      {"PIPE:", 68}, {"pipe:name", 68},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_FATAL(c.number, OpenForReading(c.name, 1));
    EXPECT_FATAL(c.number, OpenForWriting(c.name, 2));
  }
  EXPECT_FALSE(dir_.Exists("sub"));
}

TEST_F(FileChannelErrorsTest, MissingFilesAndDirectories) {
  dir_.Write("plain.txt", "x");
  EXPECT_FATAL(53, OpenForReading("missing.txt", 1));
  EXPECT_FATAL(76, OpenForReading("nodir/missing.txt", 1));
  EXPECT_FATAL(76, OpenForWriting("nodir/out.txt", 2));
  EXPECT_FATAL(76, OpenForReading("plain.txt/x", 1));
  EXPECT_FATAL(76, OpenForWriting("plain.txt/x", 2));
}

TEST_F(FileChannelErrorsTest, DirectoriesAreRefusedBeforeAnythingHappens) {
  dir_.Write("sub/keep.txt", "keep");
  EXPECT_FATAL(75, OpenForReading("sub", 1));
  EXPECT_FATAL(75, OpenForReading("SUB/", 1));
  EXPECT_FATAL(75, OpenForWriting("sub", 2));
  EXPECT_FATAL(75, OpenForWriting("/", 2));
  EXPECT_EQ(ReadFile("sub/keep.txt"), "keep");
}

TEST_F(FileChannelErrorsTest, AccessRefusedIs75) {
  if (geteuid() == 0) GTEST_SKIP() << "needs a user other than root, whom file modes do not stop";
  dir_.Write("secret.txt", "s");
  dir_.Write("readonly.txt", "r");
  dir_.Write("locked/x", "");
  ASSERT_EQ(chmod("secret.txt", 0), 0);
  ASSERT_EQ(chmod("readonly.txt", 0444), 0);
  ASSERT_EQ(chmod("locked", 0555), 0);
  EXPECT_FATAL(75, OpenForReading("secret.txt", 1));
  EXPECT_FATAL(75, OpenForWriting("readonly.txt", 2));
  EXPECT_FATAL(75, OpenForWriting("locked/new.txt", 2));
  EXPECT_EQ(ReadFile("readonly.txt"), "r");
}

TEST_F(FileChannelErrorsTest, NoFreeHandleIs67) {
  dir_.Write("in.txt", "x");
  const rlimit none{3, 3};  // only the standard descriptors
  EXPECT_FATAL(67, setrlimit(RLIMIT_NOFILE, &none); OpenForReading("in.txt", 1));
  EXPECT_FATAL(67, setrlimit(RLIMIT_NOFILE, &none); OpenForWriting("out.txt", 2));
}

TEST_F(FileChannelErrorsTest, ChannelNumbersMustBeOpenOrFree) {
  dir_.Write("in.txt", "x\r\n");
  for (int number : {0, 256, -1}) {
    EXPECT_FATAL(52, OpenForReading("in.txt", number));
    EXPECT_FATAL(52, OpenForWriting("out.txt", number));
  }
  EXPECT_FATAL(52, AtEnd(5));
  EXPECT_FATAL(52, ReadLine(5));
  EXPECT_FATAL(52, ReadByte(0));
  EXPECT_FATAL(52, WriteLine(300, "x"));
  EXPECT_FATAL(52, ReadPlainLines(5));
  EXPECT_FATAL(52, WriteLines(2, "x\r\n"));
  EXPECT_FATAL(52, WriteRoom(0));
  EXPECT_FATAL(52, BlockSpace(0));
  EXPECT_FATAL(52, FillBlockSpace(300, 1));
  EXPECT_FATAL(55, OpenForReading("in.txt", 1); OpenForReading("in.txt", 1));
  EXPECT_FATAL(55, OpenForReading("in.txt", 1); OpenForWriting("other.txt", 1));
}

TEST_F(FileChannelErrorsTest, ADestinationThatIsAnOpenFileIsRefusedUntouched) {
  const std::string source = "line one\r\nline two\r\n";
  dir_.Write("in.txt", source);
  dir_.Write("sub/x", "");
  ASSERT_EQ(symlink("in.txt", "soft"), 0);
  ASSERT_EQ(symlink(".", "here"), 0);
  ASSERT_EQ(link("in.txt", "hard"), 0);
  for (const std::string& name : {std::string("in.txt"), std::string("./in.txt"), std::string("sub/../in.txt"),
                                  std::string("sub\\..\\IN.TXT"), dir_.Path("in.txt"), "/../.." + dir_.Path("in.txt"),
                                  std::string("soft"), std::string("here/in.txt"), std::string("hard")}) {
    SCOPED_TRACE(name);
    EXPECT_FATAL(55, OpenForReading("in.txt", 1); ReadLine(1); OpenForWriting(name, 2));
    EXPECT_FATAL(55, OpenForReading("in.txt", 3); OpenForWriting(name, 2));
    EXPECT_EQ(ReadFile("in.txt"), source);
  }
  // Two writing channels on one file.
  EXPECT_FATAL(55, OpenForWriting("out.txt", 2); WriteLine(2, "x"); OpenForWriting("OUT.TXT", 4));
  EXPECT_FATAL(55, OpenForWriting("out.txt", 2); OpenForWriting("here/out.txt", 4));
}

// Standard output's file or pipe as the destination: the two streams would
// overwrite each other. Nothing but the report reaches the file.
TEST_F(FileChannelErrorsTest, StandardOutputIsRefusedAsTheDestination) {
  dir_.Write("in.txt", "x\r\n");
  EXPECT_FATAL(55, OpenForWriting("/dev/stdout", 2));
  EXPECT_FATAL(55, OpenForWriting("/proc/self/fd/1", 2));
  EXPECT_FATAL(55, OpenForWriting(dir_.Path("report"), 2));
  // A directory is matched ignoring case: SUB/out is Sub/out, a link to the report.
  dir_.Write("Sub/keep", "");
  ASSERT_EQ(symlink("../report", dir_.Path("Sub/out").c_str()), 0);
  EXPECT_FATAL(55, OpenForReading("in.txt", 1); OpenForWriting("SUB/out", 2));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EXIT(
      {
        dup2(ends[1], 1);
        OpenForWriting("/dev/stdout", 2);
      },
      testing::ExitedWithCode(1), "");
  close(ends[1]);
  std::string piped(200, '\0');
  piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(ends[0], piped.data(), piped.size()))));
  close(ends[0]);
  ExpectOneReport(piped, 55);
  // A device that keeps nothing may be both.
  EXPECT_EXIT(
      {
        dup2(open("/dev/null", O_WRONLY), 1);
        OpenForWriting("/dev/null", 2);
        WriteLine(2, "gone");
        CloseChannel(2);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FileChannelErrorsTest, WrongDirection) {
  dir_.Write("in.txt", "x\r\n");
  EXPECT_FATAL(54, OpenForWriting("out.txt", 2); AtEnd(2));
  EXPECT_FATAL(54, OpenForReading("in.txt", 1); WriteLine(1, "x"));
  EXPECT_FATAL(54, OpenForReading("in.txt", 1); WriteLines(1, "x\r\n"));
  EXPECT_FATAL(54, OpenForReading("in.txt", 1); WriteRoom(1));
  EXPECT_FATAL(54, OpenForReading("in.txt", 1); BlockSpace(1));
  EXPECT_FATAL(54, OpenForReading("in.txt", 1); FillBlockSpace(1, 1));
  EXPECT_FATAL(54, OpenForWriting("KYBD:", 2));
  for (const char* device : {"SCRN:", "cons:", "LPT1:", "lpt3:x"}) EXPECT_FATAL(54, OpenForReading(device, 1));
}

// The end of the data at a 1Ah: AtEnd reads the rest through, and a byte
// there other than 1Ah and NUL, also blocks later, is 54; a table file's
// ReadByte at the 1Ah stays 62.
TEST_F(FileChannelErrorsTest, DataAfterTheEndOfFileByteIs54) {
  dir_.Write("after.txt", "ab\r\ncd\x1A" "e");
  dir_.Write("later.txt", "ab\x1A" + std::string(3 * kBlockSize, '\0') + "\x1A\x01");
  dir_.Write("only.txt", "ab\x1A" + std::string(3 * kBlockSize, '\0') + "\x1A");
  EXPECT_FATAL(54, OpenForReading("after.txt", 1); ReadLine(1); ReadLine(1); AtEnd(1));
  EXPECT_FATAL(54, OpenForReading("later.txt", 1); AtEnd(1); ReadLine(1); AtEnd(1));
  EXPECT_EXIT(
      {
        OpenForReading("only.txt", 1);
        ReadLine(1);
        _exit(AtEnd(1) && AtEnd(1) ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FATAL(62, OpenForReading("after.txt", 3); for (int i = 0; i < 7; ++i) ReadByte(3));
}

TEST_F(FileChannelErrorsTest, ReadingPastTheEndIs62) {
  dir_.Write("empty.txt", "");
  dir_.Write("in.txt", "one\r\n");
  dir_.Write("short.tbl", "ab\x1A" "cd");
  EXPECT_FATAL(62, OpenForReading("empty.txt", 1); ReadLine(1));
  EXPECT_FATAL(62, OpenForReading("in.txt", 1); ReadLine(1); ReadLine(1));
  EXPECT_FATAL(62, OpenForReading("short.tbl", 3); ReadByte(3); ReadByte(3); ReadByte(3));
  EXPECT_FATAL(62, OpenForWriting("out.txt", 2); ReadLine(2));
  EXPECT_FATAL(62, OpenForWriting("out.txt", 2); ReadByte(2));
  EXPECT_FATAL(62, OpenForWriting("out.txt", 2); ReadPlainLines(2));
}

TEST_F(FileChannelErrorsTest, LineLongerThanTheLimitIs5) {
  dir_.Write("long.txt", std::string(kMaxLineLength + 1, 'x'));
  dir_.Write("lf.txt", std::string(kMaxLineLength, 'x') + "\n\r\n");
  EXPECT_FATAL(5, OpenForReading("long.txt", 1); ReadLine(1));
  EXPECT_FATAL(5, OpenForReading("lf.txt", 1); ReadLine(1));
  EXPECT_FATAL(5, OpenForReading("KYBD:", 1); AtEnd(1));
}

TEST_F(FileChannelErrorsTest, DeviceFailuresAre57Or68) {
  // /dev/full takes blocks, as a file does: the line fails when it goes out.
  EXPECT_FATAL(57, OpenForWriting("/dev/full", 2); WriteLine(2, "x"); CloseChannel(2));
  if (access("/dev/lp0", F_OK) != 0) EXPECT_FATAL(68, OpenForWriting("LPT1:", 2));
  if (access("/dev/ttyS1", F_OK) != 0) EXPECT_FATAL(68, OpenForReading("com2:9600,n,8,1", 1));
}

struct SizeLimitCase {
  const char* what;
  rlim_t limit;
  std::vector<std::string> lines;  // written in turn with WriteLine and into the block space
  bool closeAfter;
};

// Puts the line and its CR LF into the block space, as a run of plain lines goes.
void FillLine(const std::string& line) {
  const std::string bytes = line + "\r\n";
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::span<char> space = BlockSpace(2);
    const std::size_t size = std::min(space.size(), rest.size());
    std::copy_n(rest.data(), size, space.data());
    FillBlockSpace(2, size);
    rest.remove_prefix(size);
  }
}

void WriteUnderSizeLimit(const SizeLimitCase& c) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{c.limit, c.limit};
  setrlimit(RLIMIT_FSIZE, &limit);
  OpenForWriting("out.txt", 2);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const std::string& line = c.lines[i];
    if (i % 2 == 0 || line.find('\n') != std::string::npos) {
      WriteLine(2, line);
    } else {
      FillLine(line);
    }
  }
  if (c.closeAfter) CloseChannel(2);
}

// n bytes of a 512-byte block: the same place in a block of any size.
constexpr std::size_t InBlock(std::size_t n) { return n * kBlockSize / 512; }

// The lines and their CR LF, as many whole ones as fit in `size` bytes.
std::string WholeLinesWithin(const std::vector<std::string>& lines, std::size_t size) {
  std::string bytes;
  for (const std::string& line : lines) {
    if (bytes.size() + line.size() + 2 > size) break;
    bytes += line + "\r\n";
  }
  return bytes;
}

// A file that cannot grow fails with "Disk full" once: the channel is
// released before the report, so the end sequence does not try again. The
// file is cut back to its last whole line first; an LF inside a line, also
// one after a CR, is no line end.
TEST_F(FileChannelErrorsTest, AFileThatCannotGrowIs61OnceAndEndsAtAWholeLine) {
  const std::vector<std::string> hundreds(20, std::string(InBlock(100), 'x'));
  const std::string x50(InBlock(50), 'x'), x600(InBlock(600), 'x'), x100(InBlock(100), 'x');
  const std::vector<SizeLimitCase> cases = {
      {"short write of the first block", InBlock(300), hundreds, false},
      {"refused write of a middle block", InBlock(1024), hundreds, false},
      {"short write at close", InBlock(700), {hundreds.begin(), hundreds.begin() + 7}, true},
      {"a first line longer than a block", InBlock(100), {x600}, false},
      {"a line over the block end, whole before the limit", InBlock(700), {x50, x600, x50, x50}, true},
      {"a lone LF before the limit", InBlock(300), {x100, std::string(InBlock(190), 'y') + "\n" + x100, x100}, true},
      {"CR LF inside a line before the limit", InBlock(300),
       {x100, std::string(InBlock(188), 'y') + "\n\r\n" + x100, x100}, true},
  };
  for (const SizeLimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FATAL(61, WriteUnderSizeLimit(c));
    EXPECT_EQ(ReadFile("out.txt"), WholeLinesWithin(c.lines, c.limit));
  }
}

// An existing destination is written over from its start and cut to what
// was written only once its first block went out: a first write that stores
// nothing leaves the old content whole, one that stores part of the block
// leaves the whole lines it holds.
TEST_F(FileChannelErrorsTest, AnExistingDestinationIsKeptWhenItsFirstBlockFails) {
  std::string old;
  for (int i = 0; i < 300; ++i) old += "OLD\r\n";
  const std::string longOld(3 * kBlockSize, 'o');
  const std::vector<std::string> hundreds(20, std::string(InBlock(100), 'x'));
  struct Case {
    const char* what;
    const std::string& old;
    SizeLimitCase write;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"nothing can be written", old, {"", 0, hundreds, false}, old},
      {"nothing can be written at close", old, {"", 0, {"abc"}, true}, old},
      {"part of the first block is written", longOld, {"", InBlock(300), hundreds, false},
       WholeLinesWithin(hundreds, InBlock(300))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("out.txt", c.old);
    // Under a limit of 0 not even the report can be written.
    EXPECT_EXIT(
        {
          dup2(open("/dev/null", O_WRONLY), 1);
          WriteUnderSizeLimit(c.write);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile("out.txt"), c.after);
  }
}

// A pending signal is acted on at the next block read or written, also in
// the middle of a line: the run ends by it, the destination holding the
// whole lines written before.
TEST_F(FileChannelErrorsTest, APendingSignalEndsTheRunAtTheNextBlock) {
  dir_.Write("long.txt", std::string(5000, 'l') + "\r\n");
  struct Case {
    const char* what;
    void (*steps)();
  };
  const Case cases[] = {
      {"reading a long line", [] { OpenForReading("long.txt", 1); gPendingSignal = SIGTERM; ReadLine(1); }},
      {"writing a long line", [] { gPendingSignal = SIGTERM; WriteLine(2, std::string(InBlock(600), 'l')); }},
      {"filling the block", [] { gPendingSignal = SIGTERM; FillLine(std::string(InBlock(600), 'l')); }},
      {"closing the destination", [] { gPendingSignal = SIGTERM; CloseChannel(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("out.txt");
    EXPECT_EXIT(
        {
          dup2(open("/dev/null", O_WRONLY), 1);
          WatchSignals();
          OpenForWriting("out.txt", 2);
          WriteLine(2, "kept");
          c.steps();
          _exit(3);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(ReadFile("out.txt"), "kept\r\n");
  }
}

// A fatal error before the destination's first block went out leaves it as
// it was, a new one empty; once a block went out, it holds every line written
// before the error.
TEST_F(FileChannelErrorsTest, AFatalErrorKeepsTheOldContentOrTheLinesWrittenBeforeIt) {
  struct Case {
    const char* what;
    std::optional<std::string> old;  // the destination before, if there is one
    std::vector<std::size_t> lines;
    std::string after;
  };
  const std::string old(InBlock(3000), 'o');
  const auto lines = [](std::initializer_list<std::size_t> lengths) {
    std::string bytes;
    for (std::size_t length : lengths) bytes += std::string(length, 'x') + "\r\n";
    return bytes;
  };
  const std::vector<Case> cases = {
      {"no line", old, {}, old},
      {"lines held in the first block", old, {3, 3}, old},
      {"a full first block held", old, {kBlockSize - 2}, old},
      {"the first block gone out", old, {kBlockSize - 2, 1}, lines({kBlockSize - 2, 1})},
      {"blocks gone out, lines held", old, {InBlock(600), InBlock(600), 20}, lines({InBlock(600), InBlock(600), 20})},
      {"a new file", std::nullopt, {3, 3}, lines({3, 3})},
      {"an empty file", "", {3, 3}, lines({3, 3})},
      {"a new file, a block gone out", std::nullopt, {InBlock(600), 3}, lines({InBlock(600), 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("out.txt");
    if (c.old) dir_.Write("out.txt", *c.old);
    EXPECT_FATAL(52, OpenForWriting("out.txt", 2); for (std::size_t length : c.lines) WriteLine(2, std::string(length, 'x'));
                 ReadLine(7));
    EXPECT_EQ(ReadFile("out.txt"), c.after);
  }
}

TEST_F(FileChannelErrorsTest, ASignalDuringABlockedReadEndsTheRunCleanly) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(open("/dev/null", O_WRONLY), 1);
    WatchSignals();
    OpenForWriting("out.txt", 2);
    WriteLine(2, std::string(InBlock(600), 'k'));  // the first block goes out
    OpenForReading("fifo", 1);
    AtEnd(1);  // the writer never sends anything
    _exit(3);
  }
  int writer = -1;
  for (int i = 0; i < 250 && writer < 0; ++i) {
    writer = open("fifo", O_WRONLY | O_NONBLOCK);  // fails until the child has its end open
    if (writer < 0) usleep(20'000);
  }
  int status = 0;
  for (int i = 0; i < 250 && waitpid(child, &status, WNOHANG) == 0; ++i) {
    kill(child, SIGTERM);
    usleep(20'000);
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  if (writer >= 0) close(writer);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  std::string kept(InBlock(600), 'k');
  kept += "\r\n";
  EXPECT_EQ(ReadFile("out.txt"), kept);
}

}  // namespace
}  // namespace kaldo
