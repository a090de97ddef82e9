/*
 * Lets calls that name a channel by number reach the operations that work on a FileChannel. The
 * opens go through ChannelToOpen, which fills the shared table gNumbered; reads and writes go
 * through NumberedChannel, which takes only a number that already has an entry. The result then
 * passes through EndIfFailed, or through ValueOrEnd where there is a value to hand back, so
 * callers get plain values and no failure to check.
 */
#include "support/numbered_channels.h"

#include <array>

#include "base/ending.h"

namespace kaldo {
namespace {

// The table has one entry more than this, so a number is its own index; entry 0 stays null because
// InRange starts at 1.
constexpr int kLastChannel = 255;

// Made at the first open of each number, and closed by the end of the program.
std::array<FileChannel*, kLastChannel + 1> gNumbered{};

bool InRange(int channel) { return channel >= 1 && channel <= kLastChannel; }

// The channel for an open of the number, made if need be; 52 for a number
// out of range, named as the open names its failures.
FileChannel& ChannelToOpen(int channel, std::string_view name, const Site& site) {
  // The next line indexes without a check, so it relies on EndIfFailed not returning here: 256
  // would be one past the last entry.
  if (!InRange(channel)) EndIfFailed({52, site, std::string(name)});
  // A reference to the table's pointer, so that the assignment below fills the entry itself. A
  // number opened again finds its earlier FileChannel and reuses it.
  FileChannel*& made = gNumbered[static_cast<std::size_t>(channel)];
  if (made == nullptr) {
    made = new FileChannel;
    CloseAtTheEnd(gNumbered);
  }
  return *made;
}

template <typename T>
T ValueOrEnd(Checked<T> checked) {
  // The failure comes first, so a value is handed out only when the operation succeeded.
  EndIfFailed(checked.failure);
  return checked.value;
}

}  // namespace

FileChannel& NumberedChannel(int channel, const Site& site) {
  // The range test must stay on the left: it keeps a number such as 0 or 300 from being used as an
  // index.
  if (!InRange(channel) || gNumbered[static_cast<std::size_t>(channel)] == nullptr) EndIfFailed({52, site});
  return *gNumbered[static_cast<std::size_t>(channel)];
}

void OpenForReading(std::string_view name, int channel, const Site& site) {
  // The inner call takes a FileChannel&, which selects the channel operation of the same name;
  // passing the number there would call this function again without end.
  EndIfFailed(OpenForReading(ChannelToOpen(channel, name, site), name, site));
}

void OpenForWriting(std::string_view name, int channel, const Site& site) {
  EndIfFailed(OpenForWriting(ChannelToOpen(channel, name, site), name, gNumbered, site));
}

void OpenStandardInput(int channel, const Site& site) {
  EndIfFailed(OpenStandardInput(ChannelToOpen(channel, "-", site), site));
}

void OpenStandardOutput(int channel, const Site& site) {
  EndIfFailed(OpenStandardOutput(ChannelToOpen(channel, "-", site), gNumbered, site));
}

void CloseChannel(int channel, const Site& site) {
  // The entry stays set after a close, so closing the same number twice reaches the channel
  // operation both times.
  if (InRange(channel) && gNumbered[static_cast<std::size_t>(channel)] != nullptr)
    EndIfFailed(CloseChannel(*gNumbered[static_cast<std::size_t>(channel)], site));
}

bool AtEnd(int channel, const Site& site) { return ValueOrEnd(AtEnd(NumberedChannel(channel, site), site)); }

std::string_view ReadLine(int channel, const Site& site) {
  return ValueOrEnd(ReadLine(NumberedChannel(channel, site), site));
}

PlainLines ReadPlainLines(int channel, const Site& site) {
  return ValueOrEnd(ReadPlainLines(NumberedChannel(channel, site), site));
}

unsigned char ReadByte(int channel, const Site& site) {
  return ValueOrEnd(ReadByte(NumberedChannel(channel, site), site));
}

void AllowLinesUpTo(int channel, std::size_t longest, const Site& site) {
  EndIfFailed(AllowLinesUpTo(NumberedChannel(channel, site), longest, site));
}

std::string_view ReadAheadBytes(int channel, std::size_t limit, const Site& site) {
  return ValueOrEnd(ReadAheadBytes(NumberedChannel(channel, site), limit, site));
}

void ReadLinesBy(int channel, LineRule rule, const Site& site) {
  EndIfFailed(ReadLinesBy(NumberedChannel(channel, site), rule, site));
}

void SkipByteOrderMark(int channel, const Site& site) {
  EndIfFailed(SkipByteOrderMark(NumberedChannel(channel, site), site));
}

void ReadAsUtf16(int channel, const Site& site) { EndIfFailed(ReadAsUtf16(NumberedChannel(channel, site), site)); }

void WriteLine(int channel, std::string_view text, const Site& site) {
  EndIfFailed(WriteLine(NumberedChannel(channel, site), text, site));
}

void WriteLines(int channel, std::string_view lines, const Site& site) {
  EndIfFailed(WriteLines(NumberedChannel(channel, site), lines, site));
}

void WriteLinesBy(int channel, LineRule rule, const Site& site) {
  FileChannel& writing = NumberedChannel(channel, site);
  EndIfFailed(WriteLinesBy(writing, rule, site));
  // Read straight from the table, since NumberedChannel would end the run with 52 where channel 1
  // was never opened.
  FileChannel* const source = gNumbered[1];
  if (source != nullptr && source->mode == kReading) FeedInto(*source, writing);
}

void EndLinesAsUtf16(int channel, const Site& site) {
  EndIfFailed(EndLinesAsUtf16(NumberedChannel(channel, site), site));
}

std::size_t WriteRoom(int channel, const Site& site) {
  return ValueOrEnd(WriteRoom(NumberedChannel(channel, site), site));
}

std::span<char> BlockSpace(int channel, const Site& site) {
  return ValueOrEnd(BlockSpace(NumberedChannel(channel, site), site));
}

void FillBlockSpace(int channel, std::size_t size, const Site& site) {
  EndIfFailed(FillBlockSpace(NumberedChannel(channel, site), size, site));
}

}  // namespace kaldo
