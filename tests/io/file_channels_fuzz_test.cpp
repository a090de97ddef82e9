// The block reader against a byte-at-a-time model of the line rules, on
// seeded random files rich in CR, LF, NUL and 1Ah and sized across blocks,
// and the plain-line reader on the same files and on text files of CR LF
// lines with a special byte now and then.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/numbered_channels.h"
#include "support/channel_fixture.h"
#include "support/line_model.h"
#include "support/run_binary.h"
#include "support/scan_ways.h"

namespace kaldo {
namespace {

using kaldo_test::LineModel;
using kaldo_test::NextLineIsPlainInItsBlock;

std::string RandomFile(std::mt19937& random) {
  static constexpr char kSpecial[] = {'\r', '\r', '\n', '\n', '\0', '\x1A'};
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<std::size_t> special(0, sizeof kSpecial - 1);
  std::uniform_int_distribution<std::size_t> nearBlocks(0, 2);
  std::uniform_int_distribution<int> offset(-3, 3);
  std::uniform_int_distribution<std::size_t> anySize(0, 2100);
  // Half the files end near a multiple of the block, where a rule may straddle two blocks.
  const std::size_t size =
      kind(random) < 50
          ? static_cast<std::size_t>(std::max(0, static_cast<int>(kBlockSize * nearBlocks(random)) + offset(random)))
          : anySize(random);
  // Most files hold no 1Ah, so that they are read to their end.
  const bool endOfDataInside = kind(random) < 30;
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    const int k = kind(random);
    int byte = k < 30 ? kSpecial[special(random)] : k < 80 ? 'a' + k % 26 : anyByte(random);
    if (byte == 0x1A && !endOfDataInside) byte = 'y';
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

TEST(FileChannelsFuzzTest, BlockReaderMatchesTheByteModel) {
  kaldo_test::TempDir dir;
  char* current = getcwd(nullptr, 0);
  const std::string previous = current;
  free(current);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> choice(0, 9);
  for (int round = 0; round < 400; ++round) {
    LineModel model{RandomFile(random)};
    kaldo_test::KeepOnlyEndBytesAfterEndByte(model.data);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(model.data.size()) + " bytes");
    dir.Write("in.txt", model.data);
    OpenForReading("in.txt", 1);
    for (int step = 0; !model.AtEnd(); ++step) {
      ASSERT_FALSE(AtEnd(1)) << "step " << step;
      if (choice(random) < 3) {
        char expected = 0;
        model.Take(expected);
        ASSERT_EQ(ReadByte(1), static_cast<unsigned char>(expected)) << "step " << step;
      } else {
        const std::string expected = model.ReadLine();
        ASSERT_EQ(ReadLine(1), expected) << "step " << step;
        ASSERT_EQ(LastLineEnd(NumberedChannel(1)), model.end) << "step " << step;
      }
    }
    EXPECT_TRUE(AtEnd(1));
    CloseChannel(1);
  }
  EXPECT_EQ(chdir(previous.c_str()), 0);
}

// Mostly "text\r\n" lines, some thousands of bytes long; now and then a lone CR or
// LF, a NUL, CR CR LF, or (in a few files) a 1Ah. Cut at a size across
// several blocks, half of them near a multiple of the block.
std::string RandomTextFile(std::mt19937& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> shortLine(0, 80),
      longLine(kMaxLineLength / 4, kMaxLineLength / 3), anySize(0, 3000);
  std::uniform_int_distribution<std::size_t> nearBlocks(1, 2);
  std::uniform_int_distribution<int> offset(-3, 3);
  const std::size_t size = percent(random) < 50
                               ? static_cast<std::size_t>(static_cast<int>(kBlockSize * nearBlocks(random)) + offset(random))
                               : anySize(random);
  const bool endOfDataInside = percent(random) < 10;
  std::string bytes;
  while (bytes.size() < size) {
    std::string line;
    for (std::size_t n = percent(random) < 4 ? longLine(random) : shortLine(random); n > 0; --n)
      line += static_cast<char>('a' + percent(random) % 26);
    const int special = percent(random);
    if (special < 6) line.insert(line.size() / 2, 1, special < 2 ? '\0' : special < 4 ? '\n' : '\r');
    bytes += line;
    const int end = percent(random);
    bytes += end < 3 ? "\r\r\n" : end < 5 ? "\n" : end < 6 && endOfDataInside ? "\x1A" : "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

class FileChannelsPlainFuzzTest : public kaldo_test::ChannelTest {};

// ReadPlainLines among ReadLine, ReadByte and AtEnd: its bytes are the next
// lines of the model where they stand, and it stops only at a line that is
// not plain or not whole in the block. The same files and steps both ways the
// block is looked through.
TEST_F(FileChannelsPlainFuzzTest, PlainLinesMatchTheByteModel) {
  kaldo_test::DefaultScansAfter restore;
  for (const ScanWay way : kaldo_test::kScanWays) {
    UseScans(way);
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> choice(0, 9);
    std::size_t runs = 0, linesInRuns = 0;
    for (int round = 0; round < 600; ++round) {
      LineModel model{round % 4 == 0 ? RandomFile(random) : RandomTextFile(random)};
      kaldo_test::KeepOnlyEndBytesAfterEndByte(model.data);
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(model.data.size()) + " bytes");
      dir_.Write("in.txt", model.data);
      OpenForReading("in.txt", 1);
      for (int step = 0; !model.AtEnd(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " at byte " + std::to_string(model.position));
        // AtEnd loads the next block; without it a plain read may find its block used up.
        if (choice(random) < 5) {
          ASSERT_FALSE(AtEnd(1));
        }
        const int what = choice(random);
        if (what < 2) {
          char expected = 0;
          model.Take(expected);
          ASSERT_EQ(ReadByte(1), static_cast<unsigned char>(expected));
        } else if (what < 4) {
          const std::string expected = model.ReadLine();
          ASSERT_EQ(ReadLine(1), expected);
        } else {
          const std::size_t start = model.position;
          const PlainLines plain = ReadPlainLines(1);
          const std::string bytes(plain.bytes);
          ASSERT_EQ(bytes, model.data.substr(start, bytes.size()));
          ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<std::ptrdiff_t>(plain.count));
          for (std::size_t line = 0, at = 0; line < plain.count; ++line) {
            const std::size_t end = bytes.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            ASSERT_EQ(bytes.substr(at, end - at), model.ReadLine()) << "line " << line;
            at = end + 2;
          }
          ASSERT_EQ(model.position, start + bytes.size());  // the lines are all there is
          if (model.position % kBlockSize != 0) {
            ASSERT_FALSE(NextLineIsPlainInItsBlock(model, start)) << "stopped early";
          }
          if (plain.count > 0) ++runs;
          linesInRuns += plain.count;
        }
      }
      // At a 1Ah or at the end of the file, before and after AtEnd sees it.
      const PlainLines last = ReadPlainLines(1);
      EXPECT_EQ(last.count, 0u);
      EXPECT_TRUE(last.bytes.empty());
      EXPECT_TRUE(AtEnd(1));
      EXPECT_EQ(ReadPlainLines(1).count, 0u);
      CloseChannel(1);
    }
    // Enough runs, and long ones, for the test to mean something.
    EXPECT_GT(runs, 1500u);
    EXPECT_GT(linesInRuns, 3 * runs);
  }
}

}  // namespace
}  // namespace kaldo
