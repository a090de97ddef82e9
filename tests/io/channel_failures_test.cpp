// Each failure of a channel operation comes back to its caller: the error
// number, the name it concerns (none where the channel is not open, or open
// the other way for a read or write) and the caller's place; nothing ends.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "base/signals.h"
#include "io/file_channels.h"
#include "support/run_binary.h"

namespace kaldo {
namespace {

using kaldo_test::TempDir;

// One pair of channels for one case. `open` holds the addresses of the two members beside it, so a
// copied or moved Channels would still point into the old object; pass it by reference.
// OpenForWriting gets this list to compare its destination with the channels already open.
struct Channels {
  FileChannel source, destination;
  std::array<const FileChannel*, 2> open{&source, &destination};
};

// `run` does the case's preparation itself and returns the failure of its last step. `number`,
// `name` and `detail` must match exactly, so a case that leaves `detail` empty also demands that
// the failure has none.
struct FailureCase {
  const char* what;
  std::function<Failure(Channels&, const TempDir&)> run;
  ErrorNumber number;
  std::string name;
  std::string_view detail = {};
};

// Reads lines until the reading fails.
Failure ReadPast(FileChannel& source) {
  // Number 0 means success, so only a failure ends the loop: with in.txt the first call gives
  // "line" and the second fails with 62.
  for (;;) {
    const Checked<std::string_view> line = ReadLine(source);
    if (line.failure.number != 0) return line.failure;
  }
}

Failure OpenIn(Channels& c, const TempDir& dir, const std::string& name) {
  return OpenForReading(c.source, dir.Path(name));
}

// The cases rely on the files that the test writes into `dir` beforehand, and share that
// directory, so out.txt stays there from one case to the next.
std::vector<FailureCase> FailureCases(const TempDir& dir) {
  const std::string in = dir.Path("in.txt");
  return {
      {"a read of a channel never opened", [](Channels& c, const TempDir&) { return AtEnd(c.source).failure; }, 52,
       ""},
      {"a line read from a writing channel",
       [](Channels& c, const TempDir& d) {
         // Preparing steps are checked for 0, so that the failure returned can only come from the
         // step under test.
         EXPECT_EQ(OpenForWriting(c.destination, d.Path("out.txt"), c.open).number, 0);
         return ReadLine(c.destination).failure;
       },
       62, ""},
      {"AtEnd of a writing channel",
       [](Channels& c, const TempDir& d) {
         // Unlike ReadLine on the same kind of channel, which gives 62 without a name, AtEnd gives
         // 54 and names the file.
         EXPECT_EQ(OpenForWriting(c.destination, d.Path("out.txt"), c.open).number, 0);
         return AtEnd(c.destination).failure;
       },
       54, dir.Path("out.txt")},
      {"a line written to a reading channel",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "in.txt").number, 0);
         return WriteLine(c.source, "x");
       },
       54, ""},
      {"an empty name", [](Channels& c, const TempDir&) { return OpenForReading(c.source, ""); }, 52, ""},
      {"a missing file", [](Channels& c, const TempDir& d) { return OpenIn(c, d, "gone.txt"); }, 53,
       dir.Path("gone.txt")},
      {"a missing directory", [](Channels& c, const TempDir& d) { return OpenIn(c, d, "gone/in.txt"); }, 76,
       dir.Path("gone/in.txt")},
      {"a directory", [](Channels& c, const TempDir& d) { return OpenIn(c, d, "sub"); }, 75, dir.Path("sub")},
      {"an open channel opened again",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "in.txt").number, 0);
         return OpenIn(c, d, "in.txt");
       },
       55, in},
      {"the source as the destination",
       [](Channels& c, const TempDir& d) {
         // The second path spells the same file differently, and the failure carries that spelling
         // as given, not the resolved path.
         EXPECT_EQ(OpenIn(c, d, "in.txt").number, 0);
         return OpenForWriting(c.destination, d.Path("sub/../in.txt"), c.open);
       },
       55, dir.Path("sub/../in.txt")},
      {"a line read past the end",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "in.txt").number, 0);
         return ReadPast(c.source);
       },
       62, in},
      {"a byte read past the end",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "short.tab").number, 0);
         EXPECT_EQ(ReadByte(c.source).value, 'a');
         return ReadByte(c.source).failure;
       },
       62, dir.Path("short.tab")},
      {"a line longer than the longest",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "long.txt").number, 0);
         return ReadLine(c.source).failure;
       },
       5, dir.Path("long.txt")},
      {"data after the end-of-file byte",
       [](Channels& c, const TempDir& d) {
         // The file is AB, 1Ah, CD: the line ends at the 1Ah, and AtEnd then reads on and meets
         // the C.
         EXPECT_EQ(OpenIn(c, d, "binary.txt").number, 0);
         EXPECT_EQ(ReadLine(c.source).value, "AB");
         return AtEnd(c.source).failure;
       },
       54, dir.Path("binary.txt"), "data after the end-of-file byte 1Ah"},
      {"a device that takes nothing, at the close",
       [](Channels& c, const TempDir&) {
         // The short line is only held in the block, so WriteLine succeeds and the device's
         // refusal first shows at the close.
         EXPECT_EQ(OpenForWriting(c.destination, "/dev/full", c.open).number, 0);
         EXPECT_EQ(WriteLine(c.destination, "x").number, 0);
         return CloseChannel(c.destination);
       },
       57, "/dev/full"},
      {"a signal pending at the next block",
       [](Channels& c, const TempDir& d) {
         EXPECT_EQ(OpenIn(c, d, "in.txt").number, 0);
         // Set by hand after the open, so that AtEnd's first block read finds it; no signal is
         // raised. It must be 0 again before the return, or the following cases would fail with it
         // too.
         gPendingSignal = SIGUSR1;
         const Failure failure = AtEnd(c.source).failure;
         gPendingSignal = 0;
         return failure;
       },
       kEndingSignal, in},
  };
}

TEST(ChannelFailures, AreHandedBackWithTheirNumberNameAndPlace) {
  TempDir dir;
  dir.Write("in.txt", "line\r\n");
  dir.Write("sub/x", "");
  dir.Write("short.tab", "a");
  dir.Write("long.txt", std::string(kMaxLineLength + 1, 'x') + "\r\n");
  dir.Write("binary.txt", "AB\x1A" "CD");
  for (const FailureCase& c : FailureCases(dir)) {
    SCOPED_TRACE(c.what);
    Channels channels;
    const Failure failure = c.run(channels, dir);
    EXPECT_EQ(failure.number, c.number);
    EXPECT_EQ(failure.name, c.name);
    EXPECT_EQ(failure.detail, c.detail);
    // Only the file is compared, since a failure from OpenIn or ReadPast has its place in that
    // helper and not in the case.
    EXPECT_TRUE(std::string_view(failure.site.file_name()).ends_with("channel_failures_test.cpp"))
        << failure.site.file_name();
    for (FileChannel* channel : {&channels.source, &channels.destination}) CloseAtEnd(*channel);
  }
  // One case tried to open this file as a destination while it was being read; its content must
  // have survived.
  EXPECT_EQ(dir.Read("in.txt"), "line\r\n");
}

}  // namespace
}  // namespace kaldo
