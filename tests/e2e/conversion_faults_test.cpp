// The real binary under faults made by the fault shim and signals from
// outside: where each end leaves the destination, the stream and the status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/block_size.h"
#include "support/child_process.h"
#include "support/run_binary.h"
#include "support/stream_report.h"

namespace {

using kaldo_test::FromFirstDifference;
using kaldo_test::In;
using kaldo_test::Report;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;
using kaldo_test::WithoutLocation;

// ASCII lines ended by CR LF, which code 1250 to code 1 leaves as they are,
// with two long lines that run over the end of a block: one in the middle,
// after more than a block of short lines, and the last.
constexpr std::size_t kBlock = kaldo::kBlockSize;
constexpr std::size_t kLongLine = 30000;

struct FaultSource {
  std::string bytes;
  std::size_t longStart = 0, lastStart = 0;
};
FaultSource MakeFaultSource() {
  FaultSource source;
  int line = 0;
  // Short lines up to the last 2000 bytes of a block, `blocks` blocks or more in.
  const auto shortLinesInto = [&source, &line](std::size_t blocks) {
    while (source.bytes.size() < blocks * kBlock || source.bytes.size() % kBlock < kBlock - 2000) {
      source.bytes += "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 9 * 4), 'a') + "\r\n";
      ++line;
    }
  };
  shortLinesInto(1);
  source.longStart = source.bytes.size();
  source.bytes += std::string(kLongLine, 'l') + "\r\n";
  shortLinesInto(0);
  source.lastStart = source.bytes.size();
  source.bytes += std::string(kLongLine, 'z') + "\r\n";
  return source;
}

// The number of the block of the destination whose end lies inside the long
// line that begins at `start`, and that of the source's block that goes on
// with that line.
std::size_t WriteInside(std::size_t start) { return start / kBlock + 1; }
std::size_t ReadInside(std::size_t start) { return start / kBlock + 2; }

// The bytes up to the end of the last CR LF within the first `size`.
std::string WholeLinesWithin(const std::string& bytes, std::size_t size) {
  if (size < 2) return "";
  const std::size_t end = bytes.rfind("\r\n", size - 2);
  return end == std::string::npos ? "" : bytes.substr(0, end + 2);
}

// The real path of a file in the directory, as /proc/self/fd shows it.
std::string RealPath(const TempDir& dir, const std::string& name) {
  char* real = realpath(dir.Path().c_str(), nullptr);
  const std::string path = std::string(real != nullptr ? real : "") + "/" + name;
  free(real);
  return path;
}

// The conversion of a.txt into b.txt, 1250 to 1 unless the arguments say
// else, with one fault made by the fault shim on one of the two files.
kaldo_test::RunResult RunWithFault(const TempDir& dir, const std::string& fault, const std::string& file,
                                   const std::vector<std::string>& arguments = {"a.txt,1250,b.txt,1"}) {
  RunOptions options = In(dir);
  options.program = "/usr/bin/env";
  std::vector<std::string> command = {"LD_PRELOAD=" KALDO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                      "KALDO_FAULT=" + fault, "KALDO_FAULT_PATH=" + RealPath(dir, file), KALDO_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunKaldo(command, options);
}

// A signal from outside at a block read or written, or at the first cut:
// the run ends by it, and the destination holds whole lines only, as many as
// had been converted (or its old content, when no block of it went out).
// A signal that comes with the last block read still ends the run by it.
TEST(ConversionFaults, ASignalLeavesTheDestinationAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::size_t size = source.bytes.size(), reads = (size + kBlock - 1) / kBlock;
  const std::size_t writeLong = WriteInside(source.longStart), readLong = ReadInside(source.longStart);
  const std::size_t readLast = ReadInside(source.lastStart);
  ASSERT_LT(kBlock * writeLong, source.longStart + kLongLine);
  ASSERT_LT(kBlock * (readLast - 1), source.lastStart + kLongLine);
  const std::string old = "old content\r\n" + std::string(3 * kBlock, 'o');
  struct Case {
    std::string what, fault, file;
    std::string after;  // the destination
  };
  const auto block = [](std::size_t number) { return std::to_string(number); };
  // The first block over the old content goes out in two writes: its whole
  // lines, then, after the cut, the rest.
  const auto writeOf = [](std::size_t number) { return std::to_string(number + 1); };
  const std::vector<Case> cases = {
      {"a blocked write", "write " + writeOf(2) + " signal", "b.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a write cut short", "write " + writeOf(2) + " part", "b.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a blocked write inside a long line", "write " + writeOf(writeLong) + " signal", "b.txt",
       source.bytes.substr(0, source.longStart)},
      {"a write inside a long line cut short", "write " + writeOf(writeLong) + " part", "b.txt",
       source.bytes.substr(0, source.longStart)},
      // The first block has gone out over the old content: the end cuts it.
      {"the cut after the first block", "ftruncate 1 signal", "b.txt", WholeLinesWithin(source.bytes, kBlock)},
      {"a blocked read", "read 3 signal", "a.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a read inside a long line", "read " + block(readLong) + " raise", "a.txt",
       source.bytes.substr(0, source.longStart)},
      {"a read inside the last line", "read " + block(readLast) + " raise", "a.txt",
       source.bytes.substr(0, source.lastStart)},
      {"the read of the last block", "read " + block(reads) + " raise", "a.txt",
       source.bytes.substr(0, source.lastStart)},  // the last line's next block to write ends it
      {"the read at the end", "read " + block(reads + 1) + " raise", "a.txt", source.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    dir.Write("b.txt", old);
    const auto run = RunWithFault(dir, c.fault, c.file);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.out.find("DONE."), std::string::npos);
    EXPECT_EQ(dir.Read("b.txt"), c.after);
  }
}

// A failed write of the destination (disk full, file size limit, a short
// write), at the first, a middle and the last block: "Disk full", once, after
// the count of the line that sent the block; the destination is cut back to
// its last whole line, a prefix of the full output.
TEST(ConversionFaults, AFailedWriteLeavesTheDestinationAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::size_t size = source.bytes.size(), last = (size + kBlock - 1) / kBlock;
  const std::size_t inLong = WriteInside(source.longStart);
  const std::size_t lastHalf = (size - kBlock * (last - 1)) / 2;
  struct Case {
    std::string fault;
    std::size_t stored;  // bytes that reach the file
  };
  const auto block = [](std::size_t number) { return std::to_string(number); };
  const std::vector<Case> cases = {
      {"write 1 enospc", 0},
      {"write 1 short", kBlock / 2},
      {"write 3 efbig", 2 * kBlock},
      {"write 3 short", 2 * kBlock + kBlock / 2},
      {"write " + block(inLong) + " enospc", kBlock * (inLong - 1)},
      {"write " + block(inLong) + " short", kBlock * (inLong - 1) + kBlock / 2},
      {"write " + block(last) + " enospc", kBlock * (last - 1)},
      {"write " + block(last) + " efbig", kBlock * (last - 1)},
      {"write " + block(last) + " short", kBlock * (last - 1) + lastHalf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    const auto run = RunWithFault(dir, c.fault, "b.txt");
    EXPECT_EQ(run.status, 1);
    const std::string out = WithoutLocation(run.out);
    const std::string report = Report("Disk full");
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(out.find(report), out.size() - report.size());
    // A new destination that got no whole line is removed.
    const std::string after = dir.Exists("b.txt") ? dir.Read("b.txt") : "";
    EXPECT_EQ(dir.Exists("b.txt"), !after.empty());
    EXPECT_EQ(after, WholeLinesWithin(source.bytes, c.stored));
    if (!after.empty()) {
      EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
    }
  }
}

// Into UTF-8 a run goes straight into the destination's blocks, forms of
// two and three bytes cut at their ends, lines longer than a block among
// them: with CR LF and with LF ends, the text is that of the lines converted
// one by one; a failed write of each block leaves the whole lines of the
// blocks before it, after the count of the line that goes on past its end.
TEST(ConversionFaults, AFailedWriteIntoUtf8FollowsTheCountOfItsLine) {
  struct Piece {
    char byte;  // in code 1251
    std::string_view form;
  };
  constexpr Piece kPieces[] = {{'\xE0', "\xD0\xB0"}, {'\x96', "\xE2\x80\x93"}, {'\x98', "\xEF\xBF\xBD"}, {'a', "a"}};
  std::mt19937 random(1208);
  std::string source, converted;
  while (converted.size() < 5 * kBlock) {
    const std::size_t length = random() % 50 == 0 ? 30000 : random() % 150;
    for (std::size_t i = 0; i < length; ++i) {
      const Piece& piece = kPieces[random() % std::size(kPieces)];
      source += piece.byte;
      converted += piece.form;
    }
    source += "\r\n";
    converted += "\r\n";
  }
  std::string lineFeedText = converted;
  std::erase(lineFeedText, '\r');
  for (const bool lineFeeds : {false, true}) {
    const std::string& text = lineFeeds ? lineFeedText : converted;
    std::vector<std::string> arguments = {"a.txt,1251,b.txt,1208"};
    if (lineFeeds) arguments.insert(arguments.begin(), "--lf");
    const std::size_t blocks = (text.size() + kBlock - 1) / kBlock;
    for (std::size_t block = 1; block <= blocks + 1; ++block) {
      SCOPED_TRACE((lineFeeds ? "LF ends, block " : "CR LF ends, block ") + std::to_string(block));
      TempDir dir;
      dir.Write("a.txt", source);
      const auto run = RunWithFault(dir, "write " + std::to_string(block) + " enospc", "b.txt", arguments);
      const std::string after = dir.Exists("b.txt") ? dir.Read("b.txt") : "";
      if (block > blocks) {  // no such write: the whole text
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(after == text);
        continue;
      }
      EXPECT_EQ(run.status, 1);
      const std::size_t sent = kBlock * (block - 1), end = std::min(text.size(), kBlock * block);
      EXPECT_TRUE(after == text.substr(0, sent == 0 ? 0 : text.rfind('\n', sent - 1) + 1));
      const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
      const std::string count = "LINE #: " + std::to_string(end < text.size() ? lines + 1 : lines) + " \r\n";
      const std::string out = WithoutLocation(run.out);
      const std::size_t lastCount = out.rfind("LINE #: ");
      ASSERT_NE(lastCount, std::string::npos);
      EXPECT_EQ(out.substr(lastCount, count.size()), count);
      EXPECT_EQ(out.substr(out.size() - Report("Disk full").size()), Report("Disk full"));
    }
  }
}

// A failed write into UTF-16, where a line's units hold bytes 0Ah (Њ is
// 0A 04) and a write cut short may end inside a unit (the last block half
// written is an odd count): the destination is cut back to the end of its
// last whole line's units, its byte order mark before the first; an existing
// one whose first block did not go out keeps its old content.
TEST(ConversionFaults, AFailedWriteIntoUtf16LeavesWholeLinesOfUnits) {
  const std::string lineEnd("\r\0\n\0", 4);
  std::string source, units = "\xFF\xFE";
  for (int line = 0; units.size() < 3 * kBlock + 1000 || units.size() % 4 != 2; ++line) {
    const std::string digits = std::to_string(line) + std::string(static_cast<std::size_t>(line % 7), 'a');
    source += "\x8C\xF4 " + digits + "\r\n";  // Њф
    units += std::string("\x0A\x04\x44\x04\x20\0", 6);
    for (char c : digits) (units += c) += '\0';
    units += lineEnd;
  }
  const auto wholeWithin = [&](std::size_t size) {
    for (std::size_t end = size - size % 2; end >= lineEnd.size(); end -= 2)
      if (units.compare(end - lineEnd.size(), lineEnd.size(), lineEnd) == 0) return units.substr(0, end);
    return std::string();
  };
  const std::string old = "old content\r\n";
  const std::size_t lastHalf = (units.size() - 3 * kBlock) / 2;
  ASSERT_EQ(lastHalf % 2, 1u);
  const struct {
    std::string fault, before, after;
  } cases[] = {{"write 1 enospc", old, old},
               {"write 1 short", "", wholeWithin(kBlock / 2)},
               {"write 2 half", "", wholeWithin(kBlock + kBlock / 2)},
               {"write 3 efbig", "", wholeWithin(2 * kBlock)},
               {"write 4 short", "", wholeWithin(3 * kBlock + lastHalf)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    dir.Write("a.txt", source);
    if (!c.before.empty()) dir.Write("b.txt", c.before);
    const auto run = RunWithFault(dir, c.fault, "b.txt", {"a.txt,1251,b.txt,1200"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.Read("b.txt"), c.after);
  }
}

// A source that cannot be read names itself on standard error, while its
// first MiB is read ahead for the guess of its code (16 reads) as after.
TEST(ConversionFaults, AFailedReadNamesTheSourceAlsoWhileItsCodeIsGuessed) {
  std::string text;
  while (text.size() < 17 * kBlock) text += "plain ASCII text, taken as UTF-8\r\n";
  for (const char* fault : {"read 1 eio", "read 16 eio", "read 17 eio"}) {
    SCOPED_TRACE(fault);
    TempDir dir;
    dir.Write("a.txt", text);
    const auto run = RunWithFault(dir, fault, "a.txt", {"a.txt,?,b.txt,1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: Device I/O error: a.txt\n");
  }
}

// A cut of the old content that fails after the first block: the report of
// the cut's error, naming the destination, and the new text in it ends at a
// whole line, the old content that could not be cut after it.
TEST(ConversionFaults, AFailedCutLeavesTheNewTextAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::string old = std::string(3 * kBlock, 'o') + "\r\n";
  const std::string lines = WholeLinesWithin(source.bytes, kBlock);
  const struct {
    std::string fault, message;
  } cases[] = {
      {"ftruncate 1 eio", "Device I/O error"},
      {"ftruncate 1 eperm", "Path/File access error"},
      {"ftruncate 1 erofs", "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    dir.Write("b.txt", old);
    const auto run = RunWithFault(dir, c.fault, "b.txt");
    EXPECT_EQ(run.status, 1);
    const std::string out = WithoutLocation(run.out), report = Report(c.message);
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(run.err, "kaldo: " + c.message + ": b.txt\n");
    EXPECT_EQ(FromFirstDifference(dir.Read("b.txt"), lines + old.substr(lines.size())), "");
  }
}

// A source that never ends a line (NUL bytes are dropped) ends by each of
// the signals that end a run, at once, leaving the new destination empty.
TEST(ConversionFaults, ASignalEndsARunOnAnEndlessLine) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    TempDir dir;
    kaldo_test::ChildPlan plan;
    plan.argv = {KALDO_BINARY, "/dev/zero,1,o.txt,1"};
    plan.env = kaldo_test::EnvironmentWith({});
    plan.dirFd = kaldo_test::OpenHigh(dir.Path(), O_RDONLY | O_DIRECTORY);
    plan.stdinFd = kaldo_test::OpenHigh("/dev/null", O_RDONLY);
    plan.stdoutFd = kaldo_test::OpenHigh("/dev/null", O_WRONLY);
    plan.stderrFd = kaldo_test::OpenHigh("/dev/null", O_WRONLY);
    const pid_t child = kaldo_test::StartChild(plan);
    for (const int fd : {plan.dirFd, plan.stdinFd, plan.stdoutFd, plan.stderrFd}) close(fd);
    ASSERT_GT(child, 0);
    // Until the destination exists, the run may not have its handlers yet.
    const auto started = kaldo_test::Clock::now();
    while (!dir.Exists("o.txt") && kaldo_test::Clock::now() - started < std::chrono::seconds(10)) usleep(5'000);
    usleep(100'000);
    kill(child, number);
    // A generous bound: the run must end by the signal at all, not fast.
    std::optional<int> status;
    const auto sent = kaldo_test::Clock::now();
    while (!(status = kaldo_test::ReapIfEnded(child)) && kaldo_test::Clock::now() - sent < std::chrono::seconds(5))
      usleep(5'000);
    if (!status) status = kaldo_test::KillAndReap(child);
    EXPECT_EQ(*status, 128 + number);
    EXPECT_EQ(dir.Read("o.txt"), "");
  }
}

// Standard input, output and error closed at start, in every combination:
// the destination is what a normal run writes, and nothing else. (Enough
// lines for the screen stream to be written while the destination is open.)
TEST(ConversionFaults, ClosedStandardDescriptorsLeaveTheDestinationAsItIs) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "line " + std::to_string(i) + "\r\n";
  TempDir dir;
  dir.Write("a.txt", source);
  RunOptions options = In(dir);
  options.program = "/bin/sh";
  for (int closed = 1; closed < 8; ++closed) {
    std::string redirections;
    if ((closed & 1) != 0) redirections += " <&-";
    if ((closed & 2) != 0) redirections += " >&-";
    if ((closed & 4) != 0) redirections += " 2>&-";
    SCOPED_TRACE(redirections);
    std::remove(dir.Path("b.txt").c_str());
    const auto run = RunKaldo({"-c", "\"$0\" a.txt,1250,b.txt,1" + redirections + "; echo \"status $?\"", KALDO_BINARY},
                              options);
    const std::string status = "status 0\n";
    ASSERT_GE(run.out.size(), status.size());
    EXPECT_EQ(run.out.substr(run.out.size() - status.size()), status);
    EXPECT_EQ(FromFirstDifference(dir.Read("b.txt"), source), "");
  }
}

}  // namespace
