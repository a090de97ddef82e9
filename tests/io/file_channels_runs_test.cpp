// Whole lines at once: the plain CR LF lines of a block taken in one read,
// and runs of lines stored in one write, each against its line-by-line form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/ending.h"
#include "io/block_size.h"
#include "support/numbered_channels.h"
#include "support/channel_fixture.h"
#include "support/child_process.h"
#include "support/line_model.h"
#include "support/run_binary.h"
#include "support/scan_ways.h"

namespace kaldo {
namespace {

using kaldo_test::ReadFile;

class FileChannelRunsTest : public kaldo_test::ChannelTest {};

std::vector<std::string> SplitAtCrLf(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = bytes.find("\r\n")) != std::string_view::npos; bytes.remove_prefix(end + 2))
    lines.emplace_back(bytes.substr(0, end));
  if (!bytes.empty()) lines.emplace_back(std::string(bytes) + "<no CR LF>");
  return lines;
}

enum class Op { kLine, kByte, kAtEnd, kPlain };

struct Step {
  Op op;
  std::string text;  // the line, the byte, or the plain bytes
  std::size_t count = 0;
  bool end = false;
};

Step Line(std::string text) { return {Op::kLine, std::move(text)}; }
Step Byte(char byte) { return {Op::kByte, std::string(1, byte)}; }
Step AtEndIs(bool end) { return {Op::kAtEnd, "", 0, end}; }
Step Plain(std::string bytes, std::size_t count) { return {Op::kPlain, std::move(bytes), count}; }

struct PlainCase {
  std::string what;
  std::string bytes;
  std::vector<Step> steps;
};

// A run of plain lines reaches as far as the longest line and its line end.
constexpr std::size_t kRunReach = kMaxLineLength + 2;

// Plain lines of 64 bytes each with their CR LF: a run holds kRunReach / 64
// of them at most.
std::string LinesOf64(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += std::string(62, 'a') + "\r\n";
  return lines;
}

std::vector<PlainCase> PlainCases() {
  using namespace std::string_literals;
  // pre: plain lines that end 98 bytes before the end of the first block.
  const std::string pre = LinesOf64(kBlockSize / 64 - 2) + std::string(28, 'o') + "\r\n";
  const std::string x(97, 'x'), y(200, 'y'), z(98, 'z'), longest(kMaxLineLength, 'y');
  const std::string fullBlock = LinesOf64(kBlockSize / 64);
  const std::string reach = fullBlock.substr(0, kRunReach);
  const auto afterPre = [&](std::vector<Step> rest) {
    std::vector<Step> steps = {AtEndIs(false), Plain(pre.substr(0, kRunReach), kRunReach / 64),
                               Plain(pre.substr(kRunReach), (pre.size() - kRunReach) / 64 + 1)};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  };
  return {
      {"lone LF", "ab\r\ncd\r\nef\ngh\r\n",
       {AtEndIs(false), Plain("ab\r\ncd\r\n", 2), Line("ef\ngh"), Plain("", 0), AtEndIs(true)}},
      {"lone CR", "ab\r\ncd\ref\r\n", {AtEndIs(false), Plain("ab\r\n", 1), Line("cd"), Plain("ef\r\n", 1)}},
      {"CR CR LF", "ab\r\r\ncd\r\n", {AtEndIs(false), Plain("", 0), Line("ab"), Plain("\r\ncd\r\n", 2)}},
      {"NUL", "ab\r\nc\0d\r\nef\r\n"s, {AtEndIs(false), Plain("ab\r\n", 1), Line("cd"), Plain("ef\r\n", 1)}},
      {"1Ah inside a line", "ab\r\ncd\x1A" "ef\r\n",
       {AtEndIs(false), Plain("ab\r\n", 1), Plain("", 0), Line("cd"), Plain("", 0), AtEndIs(true)}},
      {"1Ah next", "ab\r\n\x1A" "cd\r\n", {AtEndIs(false), Plain("ab\r\n", 1), Plain("", 0), AtEndIs(true)}},
      {"CR last in the block, LF first in the next", pre + x + "\r\ncd\r\n",
       afterPre({Line(x), Plain("cd\r\n", 1)})},
      {"CR last in the block, other byte next", pre + x + "\rcd\r\n", afterPre({Line(x), Plain("cd\r\n", 1)})},
      {"no line end at the end", "ab\r\ncd",
       {AtEndIs(false), Plain("ab\r\n", 1), Plain("", 0), Line("cd"), AtEndIs(true), Plain("", 0)}},
      {"CR as the last byte of the file", "ab\r\ncd\r", {AtEndIs(false), Plain("ab\r\n", 1), Line("cd"), AtEndIs(true)}},
      {"empty lines", "\r\n\r\nab\r\n\r\n", {AtEndIs(false), Plain("\r\n\r\nab\r\n\r\n", 4), AtEndIs(true)}},
      {"after a line", "ab\r\ncd\r\nef\r\n", {Line("ab"), Plain("cd\r\nef\r\n", 2)}},
      {"after a byte", "ab\r\ncd\r\n", {Byte('a'), Plain("b\r\ncd\r\n", 2)}},
      {"after a byte that is the CR", "a\r\nb\r\n", {Byte('a'), Byte('\r'), Plain("", 0), Line("\nb")}},
      {"CR LF across a 64-byte step", std::string(63, 'a') + "\r\nb\r\n",
       {AtEndIs(false), Plain(std::string(63, 'a') + "\r\nb\r\n", 2)}},
      // A line that starts plain at the end of a block goes on in the next,
      // read in behind it.
      {"line straddling the block end", pre + y + "\r\ncd\r\n",
       afterPre({Plain(y + "\r\ncd\r\n", 2), AtEndIs(true)})},
      {"line straddling the block end, a lone LF in the next block", pre + z + "yy\nzz\r\ncd\r\n",
       afterPre({Plain("", 0), Line(z + "yy\nzz"), Plain("cd\r\n", 1)})},
      {"longest line straddling the block end", pre + longest + "\r\ncd\r\n",
       afterPre({Plain(longest + "\r\n", 1), Plain("cd\r\n", 1), AtEndIs(true)})},
      {"line straddling the block end at the end of the file", pre + y,
       afterPre({Plain("", 0), Line(y), AtEndIs(true), Plain("", 0)})},
      {"a block of lines, then the next block", fullBlock + "cd\r\n",
       {AtEndIs(false), Plain(reach, kRunReach / 64), Plain(reach, kRunReach / 64), Plain("", 0), AtEndIs(false),
        Plain("cd\r\n", 1), AtEndIs(true)}},
      {"empty file", "", {AtEndIs(true), Plain("", 0)}},
  };
}

// A line whose first bytes, 1 to 15 of them, end the first block: plain
// there, or with a stop byte among them, last or (LF) elsewhere in the
// block's last eight bytes. A CR last takes the LF that starts the next block.
std::vector<PlainCase> BlockEndCases() {
  std::vector<PlainCase> cases;
  const std::string next = "rs\r\ncd\r\n";
  const auto add = [&](std::size_t tail, std::size_t at, char stop) {
    const std::string head = LinesOf64(kBlockSize / 64 - 1) + std::string(62 - tail, 'p') + "\r\n";
    std::string bytes = head + std::string(tail, 'q') + next;
    const std::string before(at, 'q'), after(tail - at - 1, 'q');
    std::vector<Step> steps = {AtEndIs(false), Plain(head.substr(0, kRunReach), kRunReach / 64),
                               Plain(head.substr(kRunReach), kBlockSize / 64 - kRunReach / 64)};
    if (stop == 'q') {
      steps.push_back(Line(std::string(tail, 'q') + "rs"));
    } else {
      bytes[head.size() + at] = stop;
      if (stop == '\n') steps.push_back(Line(before + "\n" + after + "rs"));
      if (stop == '\0') steps.push_back(Line(before + after + "rs"));
      if (stop == '\r' || (stop == '\x1A' && at > 0)) steps.push_back(Line(before));
    }
    if (stop == '\r')
      steps.push_back(Plain(next, 2));
    else if (stop == '\x1A')
      steps.push_back(AtEndIs(true));
    else
      steps.push_back(Plain("cd\r\n", 1));
    std::string what = std::to_string(tail) + " bytes before the block end";
    if (stop != 'q') what += ", byte " + std::to_string(static_cast<int>(stop)) + " at " + std::to_string(at);
    cases.push_back({std::move(what), std::move(bytes), std::move(steps)});
  };
  for (std::size_t tail = 1; tail <= 15; ++tail) {
    for (const char stop : {'q', '\n', '\0', '\x1A', '\r'}) add(tail, tail - 1, stop);
    for (std::size_t at = 8; at + 1 < tail; ++at) add(tail, at, '\n');
  }
  return cases;
}

// Each plain read is checked against a second channel on the same file that
// reads the same lines one by one; at the end both must read the same rest.
// The block is looked through both ways the scans go.
TEST_F(FileChannelRunsTest, PlainLinesAreTheLinesReadLineWouldTake) {
  kaldo_test::DefaultScansAfter restore;
  std::vector<PlainCase> cases = PlainCases();
  for (PlainCase& c : BlockEndCases()) cases.push_back(std::move(c));
  for (const ScanWay way : kaldo_test::kScanWays) {
    UseScans(way);
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    for (const PlainCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::string bytes = c.bytes;
      kaldo_test::KeepOnlyEndBytesAfterEndByte(bytes);
      dir_.Write("in.txt", bytes);
      OpenForReading("in.txt", 1);
      OpenForReading("in.txt", 3);
      for (const Step& step : c.steps) {
        switch (step.op) {
          case Op::kLine:
            EXPECT_EQ(ReadLine(1), step.text);
            ReadLine(3);
            break;
          case Op::kByte:
            EXPECT_EQ(ReadByte(1), static_cast<unsigned char>(step.text[0]));
            ReadByte(3);
            break;
          case Op::kAtEnd:
            EXPECT_EQ(AtEnd(1), step.end);
            AtEnd(3);
            break;
          case Op::kPlain: {
            const PlainLines plain = ReadPlainLines(1);
            EXPECT_EQ(plain.bytes, step.text);
            EXPECT_EQ(plain.count, step.count);
            for (const std::string& line : SplitAtCrLf(plain.bytes)) EXPECT_EQ(ReadLine(3), line);
            break;
          }
        }
      }
      while (!AtEnd(3)) {
        ASSERT_FALSE(AtEnd(1));
        const std::string expected(ReadLine(3));
        EXPECT_EQ(ReadLine(1), expected);
      }
      EXPECT_TRUE(AtEnd(1));
      CloseAll();
    }
  }
}

TEST_F(FileChannelRunsTest, ADeviceHasNoPlainLines) {
  dir_.Write("keys", "ab\r\ncd\r\n");
  EXPECT_EXIT(
      {
        dup2(open("keys", O_RDONLY), 0);
        OpenForReading("kybd:", 1);
        const bool none = ReadPlainLines(1).count == 0 && ReadLine(1) == "ab" && ReadPlainLines(1).count == 0;
        _exit(none && ReadLine(1) == "\ncd" ? 0 : 3);  // a device's CR takes no LF
      },
      testing::ExitedWithCode(0), "");
}

std::string FileSize(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 ? std::to_string(status.st_size) : "missing";
}

TEST_F(FileChannelRunsTest, WriteRoomIsWhatTheBlockStillTakes) {
  OpenForWriting("out.txt", 2);
  EXPECT_EQ(WriteRoom(2), kBlockSize);
  WriteLines(2, "ab\r\n");
  EXPECT_EQ(WriteRoom(2), kBlockSize - 4);
  WriteLine(2, std::string(kBlockSize - 6, 'x'));  // fills the block exactly; nothing goes out yet
  EXPECT_EQ(WriteRoom(2), 0u);
  EXPECT_EQ(FileSize("out.txt"), "0");
  WriteLines(2, "c\r\nd\r\n");  // the full block goes out first
  EXPECT_EQ(FileSize("out.txt"), std::to_string(kBlockSize));
  EXPECT_EQ(WriteRoom(2), kBlockSize - 6);
  CloseChannel(2);
  EXPECT_EQ(ReadFile("out.txt"), "ab\r\n" + std::string(kBlockSize - 6, 'x') + "\r\nc\r\nd\r\n");
}

// The system copies a block into memory several times faster where it
// starts on a page: a block read and the block written start on one.
TEST_F(FileChannelRunsTest, BlocksStartOnAPage) {
  dir_.Write("in.txt", "ab\r\ncd\r\n");
  OpenForReading("in.txt", 1);
  OpenForWriting("out.txt", 2);
  const auto onPage = [](const char* at) { return reinterpret_cast<std::uintptr_t>(at) % 4096 == 0; };
  EXPECT_TRUE(onPage(ReadPlainLines(1).bytes.data()));
  EXPECT_TRUE(onPage(BlockSpace(2).data()));
}

// Random lines, short and over a block long, go to one file through
// WriteLines in chunks of whole lines (with a WriteLine now and then) and to
// another line by line; the room and the blocks written follow the bytes.
// Lines written with WriteLines, or put into the block's space, come out as
// WriteLine writes them, with the blocks going out at the same lines.
TEST_F(FileChannelRunsTest, WriteLinesStoresWhatWriteLineWould) {
  std::mt19937 random(5150);
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<std::size_t> shortLength(0, 90),
      longLength(kBlockSize * 400 / 512, kBlockSize * 1300 / 512), chunkLines(1, 12);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unlink("runs.txt");  // a new file each round: an old one keeps its size until the first block
    unlink("lines.txt");
    OpenForWriting("runs.txt", 2);
    OpenForWriting("lines.txt", 4);
    std::size_t total = 0;
    for (int chunk = 0; chunk < 30; ++chunk) {
      const bool single = kind(random) < 15;
      std::string lines;
      for (std::size_t n = single ? 1 : chunkLines(random); n > 0; --n) {
        std::string line;
        for (std::size_t length = kind(random) < 8 ? longLength(random) : shortLength(random); length > 0; --length) {
          char b = static_cast<char>(kind(random) < 80 ? 'a' + anyByte(random) % 26 : anyByte(random));
          if (b == '\r' || b == '\n' || b == '\x1A') b = '.';
          line += b;
        }
        WriteLine(4, line);
        lines += line + "\r\n";
      }
      if (single) {
        WriteLine(2, std::string_view(lines).substr(0, lines.size() - 2));
      } else if (chunk % 2 == 0) {
        WriteLines(2, lines);
      } else {
        // Put straight into the block, a full block going out first.
        for (std::string_view rest = lines; !rest.empty();) {
          const std::span<char> space = BlockSpace(2);
          ASSERT_FALSE(space.empty());
          const std::size_t size = std::min(space.size(), rest.size());
          std::copy_n(rest.data(), size, space.data());
          FillBlockSpace(2, size);
          rest.remove_prefix(size);
        }
      }
      total += lines.size();
      const std::size_t blocksOut = (total - 1) / kBlockSize;
      ASSERT_EQ(WriteRoom(2), kBlockSize * (blocksOut + 1) - total) << "after " << total << " bytes";
      ASSERT_EQ(FileSize("runs.txt"), std::to_string(kBlockSize * blocksOut));
    }
    CloseAll();
    ASSERT_EQ(ReadFile("runs.txt"), ReadFile("lines.txt"));
  }
}

// The program's own devices take a run line by line, as WriteLine does.
TEST_F(FileChannelRunsTest, ADeviceTakesARunLineByLine) {
  for (const char* device : {"cons:", "SCRN:"}) {
    SCOPED_TRACE(device);
    std::string outputs[2];
    for (const bool run : {false, true}) {
      const std::string out = dir_.Path(run ? "run" : "lines");
      EXPECT_EXIT(
          {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            OpenForWriting(device, 2);
            if (WriteRoom(2) != 0 || !BlockSpace(2).empty()) _exit(3);
            if (run) {
              WriteLines(2, "A\xFF" "B\r\n\r\nC\r\n");
            } else {
              for (const char* line : {"A\xFF" "B", "", "C"}) WriteLine(2, line);
            }
            EndProgram();
          },
          testing::ExitedWithCode(0), "");
      outputs[run ? 1 : 0] = ReadFile(out);
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

// What arrives at the descriptor until there are at least `size` bytes, or
// the deadline has passed.
std::string ReadAtLeast(int fd, std::size_t size) {
  const auto deadline = kaldo_test::Clock::now() + std::chrono::seconds(10);
  std::string got;
  while (got.size() < size) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kaldo_test::MillisecondsUntil(deadline)) <= 0) break;
    char bytes[64];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  return got;
}

// A terminal named by its path is a device too: each line goes out at once,
// 1Ah is dropped, and nothing stays held at close.
TEST_F(FileChannelRunsTest, ATerminalTakesARunLineByLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);  // the terminal stays open after close
  OpenForWriting(slave, 2);
  EXPECT_EQ(WriteRoom(2), 0u);
  EXPECT_TRUE(BlockSpace(2).empty());
  WriteLines(2, "A\x1A" "B\r\nC\r\n");
  CloseChannel(2);
  const std::string expected = "AB\r\nC\r\n";
  EXPECT_EQ(ReadAtLeast(master, expected.size()), expected);
  close(keep);
  close(master);
}

}  // namespace
}  // namespace kaldo
