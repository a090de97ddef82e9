// The block reader against a byte-at-a-time model of the line rules, on
// seeded random files rich in CR, LF, NUL and 1Ah and sized across blocks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "services/file_channels.h"
#include "support/run_binary.h"

namespace kaldo {
namespace {

// The rules taken one byte at a time, straight from their description.
struct LineModel {
  std::string data;
  std::size_t position = 0;
  bool moreData = true;

  bool Take(char& byte) {
    if (!moreData || position == data.size()) {
      moreData = false;
      return false;
    }
    byte = data[position++];
    if (byte == '\x1A') {
      --position;
      moreData = false;
      return false;
    }
    return true;
  }
  bool AtEnd() {
    char byte;
    if (!Take(byte)) return true;
    --position;
    return false;
  }
  std::string ReadLine() {
    std::string line;
    char byte;
    if (!Take(byte)) return "<past end>";
    for (;;) {
      if (byte == '\r') {
        char next;
        if (Take(next) && next != '\n') --position;
        return line;
      }
      if (byte == '\n') {
        line += byte;
        for (;;) {
          if (!Take(byte)) return line;
          if (byte != '\0') line += byte;
          if (byte != '\n') break;
        }
      } else if (byte != '\0') {
        line += byte;
      }
      if (!Take(byte)) return line;
    }
  }
};

std::string RandomFile(std::mt19937& random) {
  static constexpr char kSpecial[] = {'\r', '\r', '\n', '\n', '\0', '\x1A'};
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<std::size_t> special(0, sizeof kSpecial - 1);
  std::uniform_int_distribution<std::size_t> nearBlocks(0, 3);
  std::uniform_int_distribution<int> offset(-3, 3);
  std::uniform_int_distribution<std::size_t> anySize(0, 2100);
  // Half the files end near a multiple of 512, where a rule may straddle two blocks.
  const std::size_t size = kind(random) < 50
                               ? static_cast<std::size_t>(std::max(0, static_cast<int>(512 * nearBlocks(random)) + offset(random)))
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
      }
    }
    EXPECT_TRUE(AtEnd(1));
    CloseChannel(1);
  }
  EXPECT_EQ(chdir(previous.c_str()), 0);
}

}  // namespace
}  // namespace kaldo
