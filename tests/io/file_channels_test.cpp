// The channels on real files: which bytes make a line, what is written, when
// an existing destination loses its content, names and devices.
#include "support/numbered_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/ending.h"
#include "io/block_size.h"
#include "support/channel_fixture.h"
#include "support/run_binary.h"

namespace kaldo {
namespace {

using kaldo_test::ReadFile;


// The tests open by bare name the files they write through dir_, so they rely on the fixture
// making dir_ the current directory.
class FileChannelsTest : public kaldo_test::ChannelTest {};

// Uses channel 1 and closes it again, so a test can call this repeatedly. A test that still needs
// channel 1 has to open it itself afterwards.
std::vector<std::string> ReadAllLines(const std::string& name) {
  std::vector<std::string> lines;
  OpenForReading(name, 1);
  while (!AtEnd(1)) lines.emplace_back(ReadLine(1));
  CloseChannel(1);
  return lines;
}

// The size comes back as text so that a missing file shows as "missing" in a failed comparison and
// can't be mistaken for an empty one.
std::string FileSize(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 ? std::to_string(status.st_size) : "missing";
}

struct LineCase {
  const char* what;
  // Some cases hold NUL bytes. Their literals carry the s suffix, because a plain literal
  // converted to a string would stop at its first NUL.
  std::string bytes;
  std::vector<std::string> lines;
};

// These are the rules of a channel whose line rule was not changed. A CR ends a line and takes a
// directly following LF with it, a lone LF is data, and so is a CR directly after an LF. NULs are
// dropped, and 1Ah ends the data. In "AB\r\r\nCD\r" the first CR ends "AB", the CR LF ends an
// empty line, and the last CR ends "CD" without starting another line. A dropped NUL still
// separates its neighbours: in LF NUL CR the CR ends the line.
std::vector<LineCase> LineCases() {
  using namespace std::string_literals;
  // With 511 bytes in front, the next byte is number 512 and the one after it is 513. The cases
  // built on this string put a pair of bytes on either side of that boundary.
  const std::string block(511, 'x');
  return {
      {"empty file", "", {}},
      {"1Ah first", "\x1A", {}},
      {"CR LF, last line unterminated", "AB\r\nCD", {"AB", "CD"}},
      {"lone LFs are data", "AB\nCD\n", {"AB\nCD\n"}},
      {"CR CR LF gives an empty line", "AB\r\r\nCD\r", {"AB", "", "CD"}},
      {"LF CR stays inside", "AB\n\rCD\r\n", {"AB\n\rCD"}},
      {"NUL dropped", "A\0B\r\n"s, {"AB"}},
      {"1Ah ends the data", "AB\x1A\0\x1A"s, {"AB"}},
      {"LFs then CR then CR", "\n\n\rX\r", {"\n\n\rX"}},
      {"NUL after LF dropped, then CR ends", "A\n\0\rB"s, {"A\n", "B"}},
      {"1Ah after LF", "A\n\x1A", {"A\n"}},
      {"CR then 1Ah", "A\r\x1A", {"A"}},
      {"lone CR", "A\rB", {"A", "B"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"only a NUL", "\0"s, {""}},
      {"CR ending a block, LF starting the next", block + "\r\nB", {block, "B"}},
      {"CR ending a block, other byte next", block + "\rB", {block, "B"}},
      {"LF ending a block, CR starting the next", block + "\n\rB\r", {block + "\n\rB"}},
      {"1Ah starting the second block", block + "y\x1A", {block + "y"}},
      {"NUL across the boundary", block + "\0\0B"s, {block + "B"}},
      {"NUL runs over blocks", std::string(3 * kBlockSize + 5, '\0') + "A\r\n" + std::string(kBlockSize, '\0') +
                                   "B\0\0\n\0C\0\r"s + std::string(99, '\0'),
       {"A", "B\nC", ""}},
      {"line over three blocks", std::string(1300, 'q') + "\r\n", {std::string(1300, 'q')}},
  };
}

TEST_F(FileChannelsTest, LinesFollowTheLineRules) {
  // All cases go through the same file name, so the trace is what tells which one failed.
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    dir_.Write("in.txt", c.bytes);
    EXPECT_EQ(ReadAllLines("in.txt"), c.lines);
  }
}

TEST_F(FileChannelsTest, LongestLineIsReadWhole) {
  // Exactly the maximum length, first with a line end and more data behind it, then ended by the
  // end of the file alone. Neither may split the line or lose a byte.
  const std::string longest(kMaxLineLength, 'L');
  dir_.Write("in.txt", longest + "\r\nnext");
  EXPECT_EQ(ReadAllLines("in.txt"), (std::vector<std::string>{longest, "next"}));
  dir_.Write("in.txt", longest);
  EXPECT_EQ(ReadAllLines("in.txt"), std::vector<std::string>{longest});
}

// Files just over a block: a last byte after a full block, a line whose CR
// LF stands across the block's end, the longest line over it. Their lines
// are read whole, and written back they come out as the same bytes.
TEST_F(FileChannelsTest, FilesJustOverABlockReadAndWriteWhole) {
  // Each line takes four bytes with its end, so kBlockSize / 4 of them fill one block exactly.
  // This needs a block size divisible by four.
  const std::vector<std::string> block(kBlockSize / 4, "ab");  // "ab\r\n" each
  // Takes lines off the full block and appends others, which places the new ones relative to the
  // block's end. Dropping one line frees four bytes: "abc" and its CR fill them, and the LF
  // becomes the first byte of the next block. Dropping eight frees 32 bytes, so the longest line
  // starts inside the block and runs past it.
  const auto with = [&block](std::size_t dropped, std::vector<std::string> last) {
    std::vector<std::string> lines(block.begin(), block.end() - static_cast<std::ptrdiff_t>(dropped));
    lines.insert(lines.end(), last.begin(), last.end());
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    // False when the input's last line has no CR LF. The expected output has one all the same.
    bool lastEnded;
  };
  const std::vector<Case> cases = {
      {"a block and one byte", with(0, {"z"}), false},
      {"CR last in the block, LF first in the next", with(1, {"abc", "next"}), true},
      {"the longest line over the block end", with(8, {std::string(kMaxLineLength, 'L'), "next"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (const std::string& line : c.lines) bytes += line + "\r\n";
    // Copied before the end is cut off below, because WriteLine ends every line. For the
    // unterminated case the output is therefore two bytes longer than the input.
    const std::string written = bytes;
    if (!c.lastEnded) bytes.erase(bytes.size() - 2);
    dir_.Write("in.txt", bytes);
    EXPECT_EQ(ReadAllLines("in.txt"), c.lines);
    OpenForWriting("out.txt", 2);
    for (const std::string& line : c.lines) WriteLine(2, line);
    CloseChannel(2);
    EXPECT_EQ(ReadFile("out.txt"), written);
  }
}

TEST_F(FileChannelsTest, ReadByteGivesEveryByteUntranslated) {
  // The explicit length of 6 keeps the NULs, at which the literal alone would end.
  dir_.Write("t.tbl", std::string("\r\n\0A\x1A\0", 6));
  OpenForReading("t.tbl", 3);
  for (int expected : {13, 10, 0, 65}) EXPECT_EQ(ReadByte(3), expected);
  // Two bytes are still unread here, but the next one is 1Ah, and AtEnd takes that as the end even
  // on a channel read byte by byte.
  EXPECT_TRUE(AtEnd(3));
  CloseChannel(3);

  dir_.Write("in.txt", "AB\r\nCD");
  OpenForReading("in.txt", 1);
  // ReadByte and ReadLine share one position. After 'A' is taken the line is only "B", and
  // ReadLine also consumes its CR LF, so the next byte is 'C' and not a line end.
  EXPECT_EQ(ReadByte(1), 'A');
  EXPECT_EQ(ReadLine(1), "B");
  EXPECT_EQ(ReadByte(1), 'C');
  EXPECT_EQ(ReadLine(1), "D");
  EXPECT_TRUE(AtEnd(1));
}

TEST_F(FileChannelsTest, OneNumberOpensAndClosesOverAndOver) {
  dir_.Write("t.tbl", "QRS");
  // A handle left open by each close would add up over the rounds. Reading 'Q' each time shows
  // that a new opening starts at the first byte, with nothing kept from the round before.
  for (int i = 0; i < 200; ++i) {
    OpenForReading("t.tbl", 3);
    ASSERT_EQ(ReadByte(3), 'Q');
    CloseChannel(3);
  }
  CloseChannel(3);  // not open: nothing happens
  CloseChannel(0);
  // This test never opens 0 or 300, and closing them is as quiet as closing 3 a second time.
  CloseChannel(300);
}

TEST_F(FileChannelsTest, AFileMayBeReadOnSeveralChannelsAndWhileWritten) {
  dir_.Write("in.txt", "one\r\ntwo\r\n");
  OpenForReading("in.txt", 1);
  // Each channel keeps its own position: channel 3 still gets "one" after channel 1 has moved past
  // it.
  OpenForReading("in.txt", 3);
  EXPECT_EQ(ReadLine(1), "one");
  EXPECT_EQ(ReadLine(3), "one");
  EXPECT_EQ(ReadLine(1), "two");
  OpenForWriting("out.txt", 2);
  // Opening for writing has already created the file, or this would find nothing to open. No line
  // has been written yet, so the reader is at the end at once.
  OpenForReading("out.txt", 4);
  EXPECT_TRUE(AtEnd(4));
}

TEST_F(FileChannelsTest, WriteLineWritesTheBytesThenCrLf) {
  std::string everyByte;
  // The line holds CR, LF, NUL and 1Ah among its 256 values. All of them must reach a regular file
  // unchanged, although reading that file by lines would treat them specially.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string wide(600, 'w');
  OpenForWriting("out.txt", 2);
  WriteLine(2, "AB");
  WriteLine(2, "");
  WriteLine(2, wide);
  WriteLine(2, everyByte);
  CloseChannel(2);
  EXPECT_EQ(ReadFile("out.txt"), "AB\r\n\r\n" + wide + "\r\n" + everyByte + "\r\n");
}

// Read as found: each line with the end it had, through block ends and the
// runs of plain lines; written back with those ends, bytes as units too.
TEST_F(FileChannelsTest, LinesKeepTheEndsTheyWereReadWith) {
  using namespace std::string_literals;
  using End = LineEnding;
  // As in the line cases, 511 bytes make the CR that follows byte number 512.
  const std::string block(511, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, End>> lines;
  } cases[] = {
      {"every end", "A\r\nB\nC\rD", {{"A", End::kCarriageReturnLineFeed}, {"B", End::kLineFeed},
                                      {"C", End::kCarriageReturn}, {"D", End::kNone}}},
      {"LF CR ends two lines", "A\n\rB\r\r\n", {{"A", End::kLineFeed}, {"", End::kCarriageReturn},
                                                 {"B", End::kCarriageReturn}, {"", End::kCarriageReturnLineFeed}}},
      {"CR then 1Ah", "A\r\x1A", {{"A", End::kCarriageReturn}}},
      {"1Ah ends the last line", "A\0B\x1A"s, {{"AB", End::kNone}}},
      {"CR ending a block, LF starting the next", block + "\r\nB\n", {{block, End::kCarriageReturnLineFeed},
                                                                       {"B", End::kLineFeed}}},
      {"CR last in the file", block + "\r", {{block, End::kCarriageReturn}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in.txt", c.bytes);
    OpenForReading("in.txt", 1);
    // Set after opening and before the first line. Under this rule a lone LF ends a line too, so
    // "A\n\rB\r\r\n" gives "A" by LF, an empty line by CR, "B" by CR and an empty line by CR LF.
    // Under the unchanged rule the LF CR would stay inside the first line.
    ReadLinesBy(1, LineRule::kAsFound);
    for (const auto& [text, end] : c.lines) {
      ASSERT_FALSE(AtEnd(1));
      EXPECT_EQ(ReadLine(1), text);
      // The end belongs to the line read last, so it has to be asked for before the next ReadLine.
      EXPECT_EQ(LastLineEnd(NumberedChannel(1)), end);
    }
    EXPECT_TRUE(AtEnd(1));
    CloseChannel(1);
  }

  for (const bool units : {false, true}) {
    SCOPED_TRACE(units ? "UTF-16" : "bytes");
    OpenForWriting("out.txt", 2);
    // Both settings are made before anything is written. The channel puts the bytes FF FE at the
    // start of the file itself, and only line ends are widened: the text is passed and written as
    // plain bytes.
    if (units) EndLinesAsUtf16(2);
    WriteLinesBy(2, LineRule::kAsFound);
    const std::string crLf = units ? "\r\0\n\0"s : "\r\n", lf = units ? "\n\0"s : "\n";
    // WriteLines takes text that already contains its ends and adds none, while WriteLine below
    // appends the end it is given.
    WriteLines(2, "a" + crLf + "b" + lf);
    WriteLine(NumberedChannel(2), "c", End::kCarriageReturn);
    WriteLine(NumberedChannel(2), "", End::kLineFeed);
    WriteLine(NumberedChannel(2), "d", End::kNone);
    CloseChannel(2);
    // The literal is split after \xFE because the following 'a' is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(ReadFile("out.txt"), units ? "\xFF\xFE" "a\r\0\n\0b\n\0c\r\0\n\0d"s : "a\r\nb\nc\r\nd");
  }
}

// Handles opened already: a pipe read ahead and then line by line, closed
// with its channel; a destination that is the file of an open channel is
// refused, its handle closed.
TEST_F(FileChannelsTest, AdoptedHandlesAreReadWrittenAndClosedByTheirChannels) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc\r\ndef\n", 9), 9);
  // With the writing end still open, the reader would wait for more bytes and not see the end of
  // the pipe.
  close(ends[1]);
  FileChannel reading;
  ASSERT_EQ(AdoptForReading(reading, ends[0], "pipe").number, 0);
  // Reading ahead consumes nothing. The four bytes stop between the CR and the LF of the first
  // line, yet ReadLine still returns "abc" whole and "def" after it, under a rule that is set only
  // after the read-ahead.
  const Checked<std::string_view> ahead = ReadAheadBytes(reading, 4);
  EXPECT_EQ(ahead.failure.number, 0);
  EXPECT_EQ(ahead.value, "abc\r");
  ASSERT_EQ(ReadLinesBy(reading, LineRule::kAsFound).number, 0);
  EXPECT_EQ(ReadLine(reading).value, "abc");
  EXPECT_EQ(ReadLine(reading).value, "def");
  EXPECT_TRUE(AtEnd(reading).value);
  EXPECT_EQ(CloseChannel(reading).number, 0);
  // The handle is gone after the channel's close. Nothing may be opened in between, since the
  // system could give the same number out again.
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1);

  dir_.Write("in.txt", "x\r\n");
  ASSERT_EQ(OpenForReading(reading, "in.txt").number, 0);
  // A second handle on the file that `reading` holds open. The destination is checked against the
  // channels listed in `others`.
  const int same = open("in.txt", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(same, 0);
  FileChannel writing;
  const FileChannel* others[] = {&reading};
  const Failure refused = AdoptForWriting(writing, same, "in.txt", others);
  EXPECT_EQ(refused.number, 55);
  EXPECT_EQ(refused.name, "in.txt");
  // The handle is closed on refusal too, so a caller must not close it again after passing it on.
  EXPECT_EQ(fcntl(same, F_GETFD), -1);
  CloseChannel(reading);
}

TEST_F(FileChannelsTest, ExistingDestinationIsCutInPlaceOnlyAtTheFirstFlush) {
  // Longer than everything written below, which comes to two blocks and 93 bytes. Any part of the
  // old content that was not cut would show at the end.
  const std::string old(2 * kBlockSize + 1000, 'o');
  dir_.Write("out.txt", old);
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat("out.txt", &before), 0);

  // `full` and its CR LF make exactly one block.
  const std::string full(kBlockSize - 2, 'a'), over(kBlockSize + 88, 'c');
  OpenForWriting("out.txt", 2);
  EXPECT_EQ(ReadFile("out.txt"), old);
  WriteLine(2, full);  // exactly one full buffer
  EXPECT_EQ(ReadFile("out.txt"), old);
  WriteLine(2, "b");  // the byte after the block flushes
  EXPECT_EQ(ReadFile("out.txt"), full + "\r\n");
  // The buffer held the three bytes of "b" and its end. Together with this line that is one block
  // and 93 bytes: the block goes out, and the 93 bytes wait for the close, so the file has exactly
  // two blocks.
  WriteLine(2, over);  // one more full block goes out
  EXPECT_EQ(FileSize("out.txt"), std::to_string(2 * kBlockSize));
  CloseChannel(2);

  EXPECT_EQ(ReadFile("out.txt"), full + "\r\nb\r\n" + over + "\r\n");
  struct stat after {};
  ASSERT_EQ(stat("out.txt", &after), 0);
  // The same inode and mode show that the file was cut and rewritten in place, not replaced by a
  // new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// Closing the destination cuts it also without a line; at the end of the
// program CloseAll leaves a destination whose cut is pending whole.
TEST_F(FileChannelsTest, DestinationWithoutLinesEndsEmptyWhenClosed) {
  dir_.Write("out.txt", "old content\r\n");
  dir_.Write("in.txt", "\x1A");
  OpenForReading("in.txt", 1);
  OpenForWriting("out.txt", 2);
  EXPECT_TRUE(AtEnd(1));
  CloseChannel(2);
  CloseAll();
  EXPECT_EQ(ReadFile("out.txt"), "");

  dir_.Write("out.txt", "old content\r\n");
  OpenForWriting("out.txt", 2);
  // The line only reaches the buffer, so the cut is still pending when CloseAll drops the channel,
  // and the line is lost with it.
  WriteLine(2, "held");
  CloseAll();
  EXPECT_EQ(ReadFile("out.txt"), "old content\r\n");
}

TEST_F(FileChannelsTest, NewDestinationGetsModeLessUmask) {
  // A mask of 027 turns 0666 into 0640. It is put back right after opening, so the file has to be
  // created by the opening itself, not by a later write or the close.
  const mode_t previous = umask(027);
  OpenForWriting("new.txt", 2);
  umask(previous);
  CloseChannel(2);
  struct stat status {};
  ASSERT_EQ(stat("new.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(FileChannelsTest, NamesTakeBothSeparatorsAndDotComponents) {
  dir_.Write("sub/in.txt", "sub\r\n");
  // Linux itself treats a backslash as an ordinary byte of a name, so it is the channel that has
  // to turn it into a separator.
  EXPECT_EQ(ReadAllLines("sub\\in.txt"), std::vector<std::string>{"sub"});
  EXPECT_EQ(ReadAllLines("./sub/../sub/./in.txt"), std::vector<std::string>{"sub"});
  EXPECT_EQ(ReadAllLines(dir_.Path("sub/in.txt")), std::vector<std::string>{"sub"});
  // A wildcard is refused only in the last component.
  dir_.Write("d*r/in.txt", "star\r\n");
  EXPECT_EQ(ReadAllLines("d*r/in.txt"), std::vector<std::string>{"star"});
}

// Every byte from 20h on, dots anywhere and components up to 255 bytes.
TEST_F(FileChannelsTest, LinuxNamesAreTakenAsTheyAre) {
  struct NameCase {
    std::string name, file;  // as given, and the file it names in the directory
  };
  // 255 bytes is the longest component that Linux file systems usually take.
  const std::string longest(255, 'n');
  const std::vector<NameCase> cases = {
      {"a.txt,1250,a.txt.866", "a.txt,1250,a.txt.866"},
      {"out.tar.gz", "out.tar.gz"},
      {"notes-2024.v2.txt", "notes-2024.v2.txt"},
      {".bashrc", ".bashrc"},
      {".cfg/s.txt", ".cfg/s.txt"},
      {"c++.txt", "c++.txt"},
      {"a=b.txt", "a=b.txt"},
      {"[draft].txt", "[draft].txt"},
      {"q\"u;o<t>e|s:.txt", "q\"u;o<t>e|s:.txt"},
      {"...", "..."},
      {"..x/...y/.z", "..x/...y/.z"},
      {"~/x", "~/x"},
      {"sp ace/\x7F\xD0\xB6.txt", "sp ace/\x7F\xD0\xB6.txt"},
      {longest, longest},
      {"sub/./new/../dotted.txt", "sub/dotted.txt"},
      {"/../.." + dir_.Path("rooted.txt"), "rooted.txt"},
  };
  // Writing a file into each directory makes the directory. "sub/new" is needed too, because Linux
  // resolves "sub/./new/../dotted.txt" through the real directory.
  for (const char* directory : {".cfg", "..x/...y", "~", "sp ace", "sub/new"}) dir_.Write(std::string(directory) + "/keep", "");
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 60));
    OpenForWriting(c.name, 2);
    WriteLine(2, c.file);
    CloseChannel(2);
    // Each file holds its own plain name. Reading it through the fixture shows that the channel
    // wrote to that very file, and the next line shows that reading finds it by the name as given.
    EXPECT_EQ(dir_.Read(c.file), c.file + "\r\n");
    EXPECT_EQ(ReadAllLines(c.name), std::vector<std::string>{c.file});
  }
  // ".." of the current directory, as Linux takes it.
  ASSERT_EQ(chdir("sub/new"), 0);
  EXPECT_EQ(ReadAllLines("../../sub/dotted.txt"), std::vector<std::string>{"sub/dotted.txt"});
  // From sub/new the two ".." lead up to the test's directory, and the path then goes down into
  // sub again.
  EXPECT_EQ(ReadAllLines("./.././../sub/./dotted.txt"), std::vector<std::string>{"sub/dotted.txt"});
}

TEST_F(FileChannelsTest, CurrentDirectoryIsNotChecked) {
  dir_.Write(".config/v1.2.3/in.txt", "dots\r\n");
  // The dots are in the current directory's path and not in the names passed to the channels, so
  // they must not matter for reading or writing.
  ASSERT_EQ(chdir(".config/v1.2.3"), 0);
  EXPECT_EQ(ReadAllLines("in.txt"), std::vector<std::string>{"dots"});
  OpenForWriting("out.txt", 2);
  WriteLine(2, "x");
  CloseChannel(2);
  EXPECT_EQ(ReadFile("out.txt"), "x\r\n");
}

TEST_F(FileChannelsTest, MissingNamesAreMatchedIgnoringCase) {
  dir_.Write("Data/Mixed.Txt", "mixed\r\n");
  // Both components differ in case from what exists, so each one is matched on its own. The test
  // needs a file system that tells case apart.
  EXPECT_EQ(ReadAllLines("DATA/mixed.txt"), std::vector<std::string>{"mixed"});
  EXPECT_EQ(ReadAllLines("data\\MIXED.TXT"), std::vector<std::string>{"mixed"});

  // Several entries match: the upper-cased spelling wins, then byte order.
  dir_.Write("dup.txt", "lower\r\n");
  dir_.Write("Dup.txt", "capital\r\n");
  // There is no DUP.TXT yet, so byte order decides: 'D' (44h) comes before 'd' (64h), and
  // "Dup.txt" wins over "dup.txt".
  EXPECT_EQ(ReadAllLines("dUP.TXT"), std::vector<std::string>{"capital"});
  dir_.Write("DUP.TXT", "upper\r\n");
  EXPECT_EQ(ReadAllLines("dUp.txt"), std::vector<std::string>{"upper"});
  // The name as given wins when it exists.
  EXPECT_EQ(ReadAllLines("dup.txt"), std::vector<std::string>{"lower"});

  // A new destination keeps the spelling given, inside the matched directory.
  OpenForWriting("DATA/New.Out", 2);
  CloseChannel(2);
  EXPECT_TRUE(dir_.Exists("Data/New.Out"));
  // The directory was matched to "Data", and no second one was made in the spelling given.
  EXPECT_FALSE(dir_.Exists("DATA"));
  // A destination is written only under the spelling given: another
  // spelling of an existing file is a new file beside it.
  OpenForWriting("data/mixed.TXT", 2);
  WriteLine(2, "new");
  CloseChannel(2);
  EXPECT_EQ(ReadFile("Data/Mixed.Txt"), "mixed\r\n");
  EXPECT_EQ(ReadFile("Data/mixed.TXT"), "new\r\n");
  OpenForWriting("DUP.TXT", 2);
  WriteLine(2, "replaced");
  CloseChannel(2);
  EXPECT_EQ(ReadFile("DUP.TXT"), "replaced\r\n");
  EXPECT_EQ(ReadFile("dup.txt"), "lower\r\n");
}

TEST_F(FileChannelsTest, NullDeviceReadsEmptyAndTakesLines) {
  OpenForReading("/dev/null", 1);
  EXPECT_TRUE(AtEnd(1));
  CloseChannel(1);
  OpenForWriting("/dev/null", 2);
  WriteLine(2, "gone");
  CloseChannel(2);
}

TEST_F(FileChannelsTest, TerminalIsRawWhileOpenAndLinesGoOutAtOnce) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  // A second handle on the terminal, through which the test reads its settings before, during and
  // after the channel's use. O_NOCTTY keeps it from becoming the controlling terminal.
  const int watch = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watch, 0);
  termios before {};
  ASSERT_EQ(tcgetattr(watch, &before), 0);
  // The terminal must start in line mode, or finding that mode off later would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  OpenForWriting(slave, 2);
  termios during {};
  ASSERT_EQ(tcgetattr(watch, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  // With output processing on, the terminal could turn LF into CR LF and so change the line ends
  // sent.
  EXPECT_EQ(during.c_oflag & OPOST, 0u);

  WriteLine(2, "A\x1A" "B");  // 1Ah is dropped on a device
  char got[16] = {};
  std::string seen;
  // The channel is still open here, so a line held in its buffer would leave this read waiting.
  // One read may return only part of the line, hence the loop up to its four bytes.
  while (seen.size() < 4) {
    const ssize_t n = read(master, got, sizeof got);
    ASSERT_GT(n, 0);
    seen.append(got, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(seen, "AB\r\n");

  CloseChannel(2);
  termios after {};
  ASSERT_EQ(tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(watch);
  close(master);
}

// The program's own devices write through the console's standard output.
TEST_F(FileChannelsTest, ConsoleAndScreenDevicesWriteToStandardOutput) {
  const std::string out = dir_.Path("stdout");
  // Runs in a child process, so neither the redirected standard output nor the end of the program
  // touches the test itself.
  EXPECT_EXIT(
      {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        OpenForWriting("cons:", 2);
        WriteLine(2, "A\xFF" "B\x1A");
        WriteLine(2, "");
        OpenForWriting("SCRN:anything", 3);
        WriteLine(3, "S");
        EndProgram();
      },
      testing::ExitedWithCode(0), "");
  // FFh is dropped, while 1Ah is kept here, unlike on the terminal opened by its path. Neither
  // channel is closed before EndProgram, yet the lines of both are there in the order written. The
  // device names match in either case, and what follows the colon of "SCRN:anything" does not
  // matter.
  EXPECT_EQ(ReadFile(out), "AB\x1A\r\n\r\nS\r\n");
}

TEST_F(FileChannelsTest, KeyboardDeviceReadsStandardInputWithoutReadingAhead) {
  // The literal is split because 'e' is a hexadecimal digit and would join the escape.
  dir_.Write("keys", "ab\r\ncd\x1A" "e");
  // A regular file stands in as standard input because its offset can be asked for: 3 after the
  // first line means that 'a', 'b' and CR were taken and the LF was not. The child reports a
  // mismatch as exit code 3.
  EXPECT_EXIT(
      {
        const int fd = open("keys", O_RDONLY);
        dup2(fd, 0);
        OpenForReading("kybd:", 1);
        // No byte is taken after a device's CR, and none is read ahead.
        const bool first = ReadLine(1) == "ab" && lseek(0, 0, SEEK_CUR) == 3;
        // 1Ah is an ordinary byte; the end of standard input ends the line.
        const bool rest = ReadByte(1) == '\n' && ReadLine(1) == "cd\x1A" "e";
        _exit(first && rest ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kaldo
