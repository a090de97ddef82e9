#include "io/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/scan/byte_scan.h"
#include "convert/utf8.h"
#include "io/block_io.h"
#include "io/channel.h"
#include "io/line_writer.h"

namespace kaldo {
namespace {

// Where the source's first block decides how its lines end: the bytes just
// read in (at kBlockSize, up to a 1Ah that ends a file's data) decide when
// they hold a line end, or when they are a regular file's first block. Until
// then no byte read held a CR or LF, so no line rule has been needed yet.
void DecideLineRule(FileChannel& reading) {
  const char* const begin = reading.buffer.get() + kBlockSize;
  std::size_t size = reading.count - kBlockSize;
  if (!reading.characterDevice)
    if (const void* endByte = std::memchr(begin, kEndOfData, size))
      size = static_cast<std::size_t>(static_cast<const char*>(endByte) - begin);
  LineRule rule = LineRule::kCarriageReturn;
  if (std::memchr(begin, kCR, size) == nullptr) {
    if (std::memchr(begin, kLF, size) != nullptr)
      rule = LineRule::kLineFeed;
    else if (!reading.hasIdentity)
      return;  // a pipe or device: a later read decides
  }
  reading.lineRule = rule;
  if (reading.fed != nullptr) FollowSourceLineRule(*reading.fed, rule);
}

// The next block. After a read that came back short (a pipe that had nothing
// more), what has been converted goes out first: the source may wait now.
// False at the end of the data or at a failure, which a failed read records
// with the `detail` of the reading under way.
bool ReadNextBlock(FileChannel& channel, const Site& site, std::string_view detail = {}) {
  if (channel.lastReadShort && channel.fed != nullptr && !WriteOutStream(*channel.fed, site)) {
    channel.failure = TakeFailure(*channel.fed);
    return false;
  }
  if (!ReadBlock(channel, site)) {
    if (channel.failure.number != 0) channel.failure.detail = detail;
    return false;
  }
  if (channel.lineRule == LineRule::kFromFirstBlock && channel.moreData) DecideLineRule(channel);
  return true;
}

// The details of the two failures that tell a source that is not text.
constexpr std::string_view kDataAfterEndByte = "data after the end-of-file byte 1Ah", kNulByte = "a NUL byte";

// After the 1Ah that ended a file's data only 1Ah and NUL may follow: the rest
// of the source is read through block by block, and any other byte there is
// error 54 (a binary file, most of which the end would drop unseen).
void CheckRestAfterEndByte(FileChannel& reading, const Site& site) {
  for (;;) {
    const char* const begin = reading.buffer.get() + reading.position;
    const char* const end = reading.buffer.get() + reading.count;
    if (std::find_if(begin, end,
                     [](char byte) { return byte != kEndOfData && byte != '\0'; }) != end) {
      Fail(reading, 54, site, kDataAfterEndByte);
      return;
    }
    reading.position = reading.count;
    if (reading.endReached || !ReadNextBlock(reading, site, kDataAfterEndByte)) return;
  }
}

// Makes the next byte available in the buffer; false at the end of the data
// or at a failure.
bool Fill(FileChannel& channel, const Site& site) {
  if (!channel.moreData) return false;
  if (channel.position < channel.count) return true;
  if (channel.endReached) {
    channel.moreData = false;
    return false;
  }
  return ReadNextBlock(channel, site);
}

// The next byte; false at the end of the data or at a failure. A 1Ah in a
// file ends the data and stays unread.
bool NextByte(FileChannel& channel, char& byte, const Site& site) {
  if (!Fill(channel, site)) return false;
  byte = channel.buffer[channel.position++];
  if (byte == kEndOfData && !channel.characterDevice) {
    --channel.position;
    channel.moreData = false;
    return false;
  }
  return true;
}

// How far a run of plain lines from the reading position may look: as far
// as the longest line and its line end reach (an LF alone, where runs hold
// such lines), so that a line without an end within that reach is never
// plain (ReadLine refuses it). A longest line ended by CR LF then goes
// through ReadLine.
std::size_t RunReach(const FileChannel& reading) {
  return std::min(reading.count,
                  reading.position + kMaxLineLength + (RunsHoldLineFeedLines(reading.lineRule) ? 1 : 2));
}

// The run of plain lines from the reading position up to `reach`.
PlainRun ScanChannel(const FileChannel& reading, std::size_t reach) {
  return ScanPlainLines(reading.buffer.get(), reading.position, reach, RunsHoldLineFeedLines(reading.lineRule));
}

// Whether the channel is open for reading; else its failure is recorded:
// 52 when not open, `wrong` when open for writing, neither naming the channel
// (AtEnd names it in the second).
bool Reading(FileChannel& channel, ErrorNumber wrong, const Site& site) {
  const ErrorNumber error = CheckOpen(channel, kReading, wrong);
  if (error == 0) return true;
  channel.failure = {error, site, {}, {}};
  return false;
}

// False when the line would grow too long (recorded).
bool Append(FileChannel& reading, std::string_view bytes, const Site& site) {
  if (reading.line.size() + bytes.size() > reading.longestLine) return Fail(reading, 5, site);
  reading.line.append(bytes);
  return true;
}

// A NUL byte is dropped, or refused (recorded) where the channel refuses
// text that is not text: false then.
bool TakeNul(FileChannel& reading, const Site& site) {
  return !reading.refusesNotText || reading.readsUtf16 || Fail(reading, 54, site, kNulByte);
}

// After an LF: further LFs, and a CR that directly follows them, stay in the
// line; a NUL is dropped (or refused). False when the data ends or at a
// failure.
bool TakeAfterLineFeeds(FileChannel& channel, const Site& site) {
  char byte;
  do {
    if (!NextByte(channel, byte, site)) return false;
    if (byte == '\0' ? !TakeNul(channel, site) : !Append(channel, std::string_view(&byte, 1), site)) return false;
  } while (byte == kLF);
  return true;
}

// The rest of a line by the byte rules, added to what the channel's line
// buffer holds: a line that runs over the end of the block, or holds LF, NUL
// or 1Ah; how it ended goes to lastLineEnd. What it returns at a failure is
// not looked at.
std::string_view TakeLineByRules(FileChannel& reading, const Site& site) {
  std::string& line = reading.line;
  reading.lastLineEnd = LineEnding::kNone;
  for (;;) {
    if (!Fill(reading, site)) return line;
    // Copy the run up to the next byte that has a rule of its own.
    const char* const begin = reading.buffer.get() + reading.position;
    const char* const end = reading.buffer.get() + reading.count;
    const char* const stop = FindLineStop(begin, end);
    if (!Append(reading, std::string_view(begin, static_cast<std::size_t>(stop - begin)), site)) return line;
    reading.position += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;
    const char byte = *stop;
    ++reading.position;
    if (byte == kCR) {
      // A file's CR takes an LF that follows it; a device's line ends at once.
      char next;
      reading.lastLineEnd = LineEnding::kCarriageReturn;
      if (reading.device->input == Input::kFile && NextByte(reading, next, site)) {
        if (next == kLF)
          reading.lastLineEnd = LineEnding::kCarriageReturnLineFeed;
        else
          --reading.position;
      }
      return line;
    }
    if (byte == '\0') {
      if (!TakeNul(reading, site)) return line;
      // A run of NULs is dropped at once, not byte by byte.
      reading.position = static_cast<std::size_t>(SkipNuls(stop + 1, end) - reading.buffer.get());
    } else if (byte == kLF) {
      if (LineFeedEndsLines(reading.lineRule)) {
        reading.lastLineEnd = LineEnding::kLineFeed;
        return line;
      }
      if (!Append(reading, "\n", site) || !TakeAfterLineFeeds(reading, site)) return line;
    } else if (byte == kEndOfData) {
      if (!reading.characterDevice) {
        --reading.position;
        reading.moreData = false;
        return line;
      }
      if (!Append(reading, std::string_view(&byte, 1), site)) return line;
    }
  }
}

}  // namespace

Checked<bool> AtEnd(FileChannel& reading, const Site& site) {
  if (!Reading(reading, 54, site)) {
    if (reading.failure.number == 54) reading.failure.name = reading.name;
    return {true, TakeFailure(reading)};
  }
  if (reading.device->input == Input::kKeyboard) {
    Fail(reading, 5, site);
    return {true, TakeFailure(reading)};
  }
  if (reading.moreData && reading.position < reading.count &&
      (reading.buffer[reading.position] != kEndOfData || reading.characterDevice))
    return {false, {}};
  char byte;
  if (NextByte(reading, byte, site)) {
    --reading.position;
    return {false, {}};
  }
  // Ended by a 1Ah, which stays unread: the rest of the source is looked at.
  if (reading.failure.number == 0 && reading.position < reading.count && !reading.characterDevice)
    CheckRestAfterEndByte(reading, site);
  return {true, TakeFailure(reading)};
}

namespace {

Checked<std::string_view> TakeLine(FileChannel& reading, const Site& site) {
  // A line that ends with a CR inside the block, with the byte after the CR
  // there too, or with an LF that ends lines, is returned where it stands.
  if (reading.moreData && reading.device->input == Input::kFile) {
    const char* const begin = reading.buffer.get() + reading.position;
    const char* const end = reading.buffer.get() + reading.count;
    const char* const stop = FindLineStop(begin, end);
    if (LineFeedEndsLines(reading.lineRule) && stop != end && *stop == kLF) {
      const auto length = static_cast<std::size_t>(stop - begin);
      if (length > reading.longestLine) Fail(reading, 5, site);
      reading.position += length + 1;
      reading.lastLineEnd = LineEnding::kLineFeed;
      return {{begin, length}, TakeFailure(reading)};
    }
    if (end - stop >= 2 && *stop == kCR) {
      const auto length = static_cast<std::size_t>(stop - begin);
      if (length > reading.longestLine) Fail(reading, 5, site);
      const bool crLf = stop[1] == kLF;
      reading.position += length + (crLf ? 2 : 1);
      reading.lastLineEnd = crLf ? LineEnding::kCarriageReturnLineFeed : LineEnding::kCarriageReturn;
      return {{begin, length}, TakeFailure(reading)};
    }
    // The rest of the block, found to hold no byte with a rule of its own,
    // starts the line; the next block goes on with it.
    if (stop == end && begin != end) {
      reading.line.clear();
      if (Append(reading, std::string_view(begin, static_cast<std::size_t>(end - begin)), site)) {
        reading.position = reading.count;
        TakeLineByRules(reading, site);
      }
      return {reading.line, TakeFailure(reading)};
    }
  }
  reading.line.clear();
  char first;
  if (!NextByte(reading, first, site)) {
    Fail(reading, 62, site);
    return {{}, TakeFailure(reading)};
  }
  --reading.position;
  TakeLineByRules(reading, site);
  return {reading.line, TakeFailure(reading)};
}

}  // namespace

Checked<std::string_view> ReadLine(FileChannel& reading, const Site& site) {
  if (!Reading(reading, 62, site)) return {{}, TakeFailure(reading)};
  Checked<std::string_view> line = TakeLine(reading, site);
  // UTF-16 counts its units, which a line of up to 32766 bytes of UTF-8
  // cannot exceed.
  if (line.failure.number == 0 && reading.readsUtf16 && line.value.size() > kMaxLineLength &&
      Utf16Length(line.value) > kMaxLineLength)
    line.failure = {5, site, reading.name};
  return line;
}

Checked<PlainLines> ReadPlainLines(FileChannel& reading, const Site& site) {
  if (!Reading(reading, 62, site)) return {{}, TakeFailure(reading)};
  if (!reading.moreData || reading.device->input != Input::kFile) return {};
  // The start of a plain line at the end of the block, and no more: the next
  // block is read in behind it, and the run goes on from that line.
  const bool plainTail = reading.position == reading.plainTail;
  std::size_t reach = RunReach(reading);
  PlainRun run = plainTail ? PlainRun{reading.position, 0, false} : ScanChannel(reading, reach);
  if (run.lines == 0 && !run.broken && reach == reading.count && reading.position < reading.count &&
      !reading.characterDevice && !reading.endReached && reading.count - reading.position <= kBlockSize) {
    ReadNextBlock(reading, site);  // the moved bytes are there even at the end of the data
    if (reading.failure.number != 0) return {{}, TakeFailure(reading)};
    reach = RunReach(reading);
    run = ScanChannel(reading, reach);
  }
  const std::size_t begin = reading.position;
  reading.position = run.end;
  if (!run.broken && reach == reading.count) reading.plainTail = run.end;
  return {{{reading.buffer.get() + begin, run.end - begin}, run.lines}, {}};
}

Checked<unsigned char> ReadByte(FileChannel& reading, const Site& site) {
  if (!Reading(reading, 62, site)) return {0, TakeFailure(reading)};
  char byte;
  if (!NextByte(reading, byte, site)) {
    Fail(reading, 62, site);
    return {0, TakeFailure(reading)};
  }
  return {static_cast<unsigned char>(byte), {}};
}

Failure AllowLinesUpTo(FileChannel& reading, std::size_t longest, const Site& site) {
  if (Reading(reading, 62, site)) reading.longestLine = longest;
  return TakeFailure(reading);
}

Checked<std::string_view> ReadAheadBytes(FileChannel& reading, std::size_t limit, const Site& site) {
  if (!Reading(reading, 62, site)) return {{}, TakeFailure(reading)};
  const ErrorNumber error = ReadAhead(reading, limit);
  if (error != 0) Fail(reading, error, site);
  return {reading.readAhead, TakeFailure(reading)};
}

Failure ReadLinesBy(FileChannel& reading, LineRule rule, const Site& site) {
  if (Reading(reading, 62, site)) reading.lineRule = rule;
  return TakeFailure(reading);
}

LineEnding LastLineEnd(const FileChannel& reading) { return reading.lastLineEnd; }

Failure RefuseNotText(FileChannel& reading, const Site& site) {
  if (Reading(reading, 62, site)) reading.refusesNotText = true;
  return TakeFailure(reading);
}

bool IsNotText(const Failure& failure) {
  return failure.number == 54 && (failure.detail == kNulByte || failure.detail == kDataAfterEndByte);
}

Failure ReadAsUtf16(FileChannel& reading, const Site& site) {
  if (Reading(reading, 62, site)) reading.readsUtf16 = true;
  return TakeFailure(reading);
}

Failure SkipByteOrderMark(FileChannel& reading, const Site& site) {
  if (!Reading(reading, 62, site)) return TakeFailure(reading);
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  // The first bytes are read in behind each other, so that none is lost
  // when they are no mark.
  while (reading.moreData && reading.count - reading.position < kMark.size() && !reading.endReached)
    if (!ReadNextBlock(reading, site)) break;
  if (reading.failure.number != 0) return TakeFailure(reading);
  const std::string_view first(reading.buffer.get() + reading.position,
                               std::min(kMark.size(), reading.count - reading.position));
  if (first == kMark) reading.position += kMark.size();
  return {};
}

}  // namespace kaldo
