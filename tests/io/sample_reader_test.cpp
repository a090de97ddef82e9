// The first bytes of a source read ahead to tell its code: at most 1 MiB of
// a file or of a pipe, the errors of opening and reading it, and a channel
// whose lines are read from the start after its bytes were read ahead.
#include "io/sample_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>

#include "convert/utf8.h"
#include "support/numbered_channels.h"
#include "support/channel_fixture.h"

namespace kaldo {
namespace {

class SampleTest : public kaldo_test::ChannelTest {};

std::string Lines(std::size_t size) {
  std::string bytes;
  for (int i = 0; bytes.size() < size; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  bytes.resize(size);
  return bytes;
}

TEST_F(SampleTest, AFileGivesItsFirstMebibyteOrAll) {
  const std::string big = Lines(3 * kSampleSize + 17), small = Lines(100);
  dir_.Write("big.txt", big);
  dir_.Write("small.txt", small);
  dir_.Write("empty.txt", "");
  EXPECT_EQ(ReadSample("big.txt").bytes, big.substr(0, kSampleSize));
  EXPECT_EQ(ReadSample("SMALL.TXT").bytes, small);  // names are matched as for the channels
  const Sample empty = ReadSample("empty.txt");
  EXPECT_EQ(empty.error, 0);
  EXPECT_EQ(empty.bytes, "");
}

// Of a longer regular file, pieces spread over the rest besides, each after
// an LF, whole UTF-8 characters all.
TEST_F(SampleTest, ALongFileGivesPiecesSpreadOverTheRest) {
  std::string text;
  while (text.size() < 5 * kSampleSize) text += "\xD0\xB4\xD0\xB0 \xE2\x80\x94 ";  // "да — ", 9 bytes
  dir_.Write("long.txt", text);
  dir_.Write("short.txt", text.substr(0, kSampleSize));
  const Sample sample = ReadSample("long.txt");
  EXPECT_EQ(sample.bytes, text.substr(0, kSampleSize));
  EXPECT_EQ(std::count(sample.spread.begin(), sample.spread.end(), '\n'), static_cast<std::ptrdiff_t>(kSpreadPieces));
  EXPECT_GE(sample.spread.size(), kSpreadPieces * (kSpreadPieceSize - 8));
  EXPECT_EQ(SpreadPieces("long.txt"), sample.spread);
  const std::string guessed = GuessedBytes(sample.bytes, sample.spread);
  EXPECT_TRUE(IsWellFormedUtf8(guessed, false));
  EXPECT_EQ(ReadSample("short.txt").spread, "");
  EXPECT_EQ(SpreadPieces("short.txt"), "");
  EXPECT_EQ(GuessedBytes("ab\xD0", ""), "ab\xD0");  // nothing joined: the start as it is
}

TEST_F(SampleTest, FilesThatCannotBeReadGiveTheirError) {
  ASSERT_EQ(mkdir("dir", 0700), 0);
  for (const auto& [name, number] : {std::pair<const char*, ErrorNumber>{"gone.txt", 53}, {"dir", 75},
                                     {"nodir/a.txt", 76}, {"", 52}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadSample(name).error, number);
  }
}

// A pipe is read until 1 MiB has come or it ends, however it is written.
TEST_F(SampleTest, StandardInputIsReadFromAPipeUntilItEndsOrAMebibyte) {
  signal(SIGPIPE, SIG_IGN);  // the writer of the long one meets a closed pipe
  for (const std::size_t size : {std::size_t{5000}, 2 * kSampleSize}) {
    SCOPED_TRACE(size);
    const std::string bytes = Lines(size);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size(); at += 1000)
        if (write(ends[1], bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)) < 0) break;
      close(ends[1]);
    });
    const int saved = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    const Sample sample = ReadSample("-");
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(ends[0]);
    writer.join();
    EXPECT_EQ(sample.bytes, bytes.substr(0, std::min(size, kSampleSize)));
  }
}

// The bytes read ahead are given out again as the channel's lines.
TEST_F(SampleTest, AChannelReadAheadGivesItsLinesFromTheStart) {
  const std::string bytes = Lines(kSampleSize + 300000);
  dir_.Write("in.txt", bytes);
  OpenForReading("in.txt", 1);
  EXPECT_EQ(ReadAheadBytes(1, kSampleSize), bytes.substr(0, kSampleSize));
  std::string read;
  while (!AtEnd(1)) (read += ReadLine(1)) += "\r\n";
  CloseChannel(1);
  EXPECT_EQ(read.substr(0, bytes.size()), bytes);
}

}  // namespace
}  // namespace kaldo
