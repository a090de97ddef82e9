#include "io/line_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/errno_map.h"
#include "base/retry.h"
#include "base/signals.h"
#include "io/block_io.h"
#include "ui/console.h"

namespace kaldo {
namespace {

using namespace std::string_view_literals;

// The line ends as UTF-16 units.
constexpr std::string_view kUnitsCrLf = "\r\0\n\0"sv, kUnitsLf = "\n\0"sv, kUnitsCr = "\r\0"sv;

// Whether the channel writes UTF-16: its line ends are units.
bool WritesUnits(const FileChannel& writing) { return writing.lineEnd.back() == '\0'; }

// Lines go into the block as they are, with their line ends, where the
// channel writes whole blocks and ends its lines with CR LF or LF (as bytes,
// or as units); a terminal, a port or a printer of the device table takes
// each line on its own.
bool StoresRuns(const FileChannel& writing) {
  const std::string_view lineEnd = writing.lineEnd;
  return writing.device->output == Output::kHandle && (lineEnd.ends_with(kLF) || lineEnd.ends_with(kUnitsLf)) &&
         !writing.linesOneByOne;
}

// Where the line end of an LF found at `at` in bytes written from the start
// of a line ends; npos where that LF is none: in UTF-16 only the unit 0A 00
// at a unit's place is one (Њ is 0A 04), and `limit` must hold its 00.
std::size_t LineFeedEnd(const char* bytes, std::size_t at, std::size_t limit, bool units) {
  if (!units) return at + 1;
  return at % 2 == 0 && at + 1 < limit && bytes[at + 1] == '\0' ? at + 2 : std::string_view::npos;
}

// The first of lines each ended by LF (the unit LF in UTF-16), without its
// line end and a CR before it, and which of the two ended it; `lines` moves
// past both. A last line without LF is taken whole.
std::string_view TakeFirstLineFeedLine(std::string_view& lines, bool units, LineEnding& ended) {
  const std::string_view lineFeed = units ? kUnitsLf : "\n", carriageReturn = units ? kUnitsCr : "\r";
  std::size_t end = lines.find(kLF);
  while (end != std::string_view::npos && LineFeedEnd(lines.data(), end, lines.size(), units) == std::string_view::npos)
    end = lines.find(kLF, end + 1);
  ended = LineEnding::kNone;
  if (end == std::string_view::npos) return std::exchange(lines, {});
  std::string_view line = lines.substr(0, end);
  ended = LineEnding::kLineFeed;
  if (line.ends_with(carriageReturn)) {
    line.remove_suffix(carriageReturn.size());
    ended = LineEnding::kCarriageReturnLineFeed;
  }
  lines.remove_prefix(end + lineFeed.size());
  return line;
}

// What follows a line that was read with `end`: the channel's line end, or
// where it keeps line ends as found that end (as units in UTF-16).
std::string_view EndBytes(const FileChannel& writing, LineEnding end) {
  if (!writing.endsAsFound) return writing.lineEnd;
  static constexpr std::array<std::string_view, 4> kBytes{"", "\n", "\r", "\r\n"},
      kUnits{"", kUnitsLf, kUnitsCr, kUnitsCrLf};
  return (WritesUnits(writing) ? kUnits : kBytes)[static_cast<std::size_t>(end)];
}

// Whether the channel is open for writing; else its failure is recorded,
// not naming it: 52 when not open, 54 when open for reading.
bool Writing(FileChannel& channel, const Site& site) {
  const ErrorNumber error = CheckOpen(channel, kWriting, 54);
  if (error == 0) return true;
  channel.failure = {error, site, {}, {}};
  return false;
}

// Whether a byte of the block was put in through the block space.
bool InPlainStretch(const FileChannel& writing, std::size_t at) {
  int marks = std::popcount(writing.plainEdges[at / 64] & (~std::uint64_t{0} >> (63 - at % 64)));
  for (std::size_t word = 0; word < at / 64; ++word) marks += std::popcount(writing.plainEdges[word]);
  return marks % 2 == 1;
}

// Where the last whole line among the first `limit` bytes of the block ends;
// 0 when no line ends there.
std::size_t HeldLineEnd(const FileChannel& writing, std::size_t limit) {
  if (limit == writing.held) return writing.heldLineEnd;
  std::size_t end = 0;
  for (std::size_t word = (limit + 63) / 64; word-- > 0;) {
    std::uint64_t marks = writing.lineEnds[word];
    if (limit - 64 * word < 64) marks &= (std::uint64_t{1} << (limit - 64 * word)) - 1;
    if (marks != 0) {
      end = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(marks));
      break;
    }
  }
  const char* const block = writing.buffer.get();
  for (std::size_t at = limit; at > end;) {
    const void* const lineFeed = memrchr(block + end, kLF, at - end);
    if (lineFeed == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block);
    const std::size_t lineEnd = LineFeedEnd(block, at, limit, WritesUnits(writing));
    if (lineEnd != std::string_view::npos && InPlainStretch(writing, at)) return lineEnd;
  }
  return end;
}

void MarkLineEnd(FileChannel& writing) {
  const std::size_t at = writing.held - 1;
  writing.lineEnds[at / 64] |= std::uint64_t{1} << (at % 64);
  writing.heldLineEnd = writing.held;
}

// Whether the regular file of the handle ends at `offset`.
bool FileEndsAt(int handle, std::uint64_t offset) {
  struct stat status {};
  return fstat(handle, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == offset;
}

// A file that ends inside a line is cut back to the end of its last whole
// line. Only a regular file can be cut; what went out to anything else stays.
// An existing file whose first block did not go out at all keeps its old
// content whole; one whose first block went out in part loses the old
// content after it. Standard output's file is cut only back to where the
// program began to write it, and only where it ends with the program's own
// bytes (nothing written after them by another).
void CutToWholeLines(FileChannel& writing) {
  if (!writing.hasIdentity || (writing.truncatePending && writing.blockSent == 0)) return;
  const std::size_t end = HeldLineEnd(writing, writing.blockSent);
  const std::uint64_t whole = end > 0 ? writing.blockOffset + end : writing.lineEndOffset;
  const std::uint64_t written = writing.blockOffset + writing.blockSent;
  const bool oldContentLeft = writing.truncatePending || writing.cutOwed;
  if (whole == written && !oldContentLeft) return;
  if (writing.standardStream && !FileEndsAt(writing.handle, written)) return;
  RetryInterrupted([&] { return ftruncate(writing.handle, static_cast<off_t>(whole)); }, OnSignal::Ignore);
}

// Writes bytes `from` to `to` of the block; a failed write leaves the file
// holding whole lines only, then is reported. What went out to a pipe or
// device as standard output cannot be taken back: there the block is tried
// once more, up to its last whole line, so that a line cut short by the
// failing write (or at the end of the block before) may still be ended.
// False at a failure (recorded); a pending signal leaves the block as it
// stands (the reader of standard output gone, the channel released).
bool FailSend(FileChannel& writing, ErrorNumber error, std::size_t to, const Site& site) {
  if (error == kEndingSignal) return Fail(writing, error, site);
  if (writing.standardStream && !writing.hasIdentity) {
    const std::size_t end = HeldLineEnd(writing, to);
    if (end > writing.blockSent && SendBytes(writing, writing.blockSent, end) == kEndingSignal)
      return Fail(writing, kEndingSignal, site);
  }
  CutToWholeLines(writing);
  return ReleaseAndFail(writing, error, site);
}

bool SendHeld(FileChannel& writing, std::size_t from, std::size_t to, const Site& site) {
  const ErrorNumber error = SendBytes(writing, from, to);
  return error == 0 || FailSend(writing, error, to, site);
}

// Waits for the block handed to the writer thread; its failed write fails
// as the flush that handed it would have failed, the channel as it was then.
bool SettleBlock(FileChannel& writing) {
  if (!writing.blockInFlight) return true;
  const ErrorNumber error = AwaitBlock(writing);
  const Site site = writing.writer->site;  // the failure lets the writer go
  return error == 0 || FailSend(writing, error, writing.held, site);
}

// False at a failure (recorded).
[[gnu::always_inline]] inline bool Store(FileChannel& channel, std::string_view bytes, const Site& site) {
  if (bytes.size() <= channel.bufferSize - channel.held) {
    std::memcpy(channel.buffer.get() + channel.held, bytes.data(), bytes.size());
    channel.held += bytes.size();
    return true;
  }
  while (!bytes.empty()) {
    if (channel.held == channel.bufferSize && !FlushChannel(channel, site)) return false;
    const std::size_t room = std::min(channel.bufferSize - channel.held, bytes.size());
    std::memcpy(channel.buffer.get() + channel.held, bytes.data(), room);
    channel.held += room;
    bytes.remove_prefix(room);
  }
  return true;
}

// The bytes of rest up to the next byte `dropped`; rest moves past that byte.
std::string_view TakeRun(std::string_view& rest, char dropped) {
  const std::size_t end = std::min(rest.find(dropped), rest.size());
  const std::string_view run = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return run;
}

void TakeLineRule(FileChannel& writing, LineRule rule) {
  writing.lineRule = rule;
  writing.endsAsFound = rule == LineRule::kAsFound && writing.device->output == Output::kHandle &&
                        (writing.lineEnd == "\r\n" || writing.lineEnd == kUnitsCrLf);
  if (!WritesLineFeeds(rule) || writing.device->output != Output::kHandle) return;
  if (writing.lineEnd == "\r\n") writing.lineEnd = "\n";
  if (writing.lineEnd == kUnitsCrLf) writing.lineEnd = kUnitsLf;
}

// Drops the CRs of lines each ended by CR LF or LF (each CR stands just
// before its line's LF), as units where `units` (only 0D 00 at a unit's
// place is one: Ѝ is 0D 04); how many bytes are left.
std::size_t DropCarriageReturns(char* bytes, std::size_t size, bool units) {
  const std::size_t width = units ? 2 : 1;
  std::size_t kept = 0, from = 0;
  for (std::size_t at = 0; at < size;) {
    const void* const found = std::memchr(bytes + at, kCR, size - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    if (units && (at % 2 != 0 || at + 1 == size || bytes[at + 1] != '\0')) {
      ++at;
      continue;
    }
    if (kept != from) std::memmove(bytes + kept, bytes + from, at - from);
    kept += at - from;
    from = at += width;
  }
  if (kept != from) std::memmove(bytes + kept, bytes + from, size - from);
  return kept + size - from;
}

}  // namespace

// The held bytes go out in one write; a pending signal ends the run before
// it. The first flush of an existing file writes the whole lines of the
// block over its old content from the start, cuts it after them, then writes
// the rest of the block: a first write that fails leaves the old content
// whole, and a cut that fails leaves the new text ending at a whole line,
// the old content after it (a file that cannot be cut cannot lose it).
bool FlushChannel(FileChannel& channel, const Site& site) {
  if (!SettleBlock(channel)) return false;
  if (EndingSignalPending()) return Fail(channel, kEndingSignal, site);
  std::size_t from = 0;
  if (channel.truncatePending) {
    from = channel.heldLineEnd;
    if (from > 0 && !SendHeld(channel, 0, from, site)) return false;
    // From here on an end cuts the file to its whole lines.
    channel.truncatePending = false;
    channel.cutOwed = true;
    const auto written = static_cast<off_t>(from);
    const int result = RetryInterrupted([&] { return ftruncate(channel.handle, written); });
    if (result != 0) {
      const ErrorNumber error = TransferError(channel.characterDevice, errno);
      return error == kEndingSignal ? Fail(channel, error, site) : ReleaseAndFail(channel, error, site);
    }
    channel.cutOwed = false;
  }
  // After the first full block (and its cut), the later ones go out on a
  // thread, there being a writer only once nothing is left to cut.
  const bool full = channel.held == channel.bufferSize;
  if (full && channel.writer != nullptr) {
    HandBlock(channel, site);
  } else {
    if (channel.held > from && !SendHeld(channel, from, channel.held, site)) return false;
    if (full && channel.handsBlocksOver && !StartBlockWriter(channel)) channel.handsBlocksOver = false;
  }
  if (channel.held == 0) return true;
  if (channel.heldLineEnd > 0) channel.lineEndOffset = channel.blockOffset + channel.heldLineEnd;
  // Marks stand only in the words up to the one of the held bytes' end.
  const std::size_t markWords = std::min(channel.held / 64 + 1, channel.lineEnds.size());
  std::fill_n(channel.lineEnds.begin(), markWords, 0);
  std::fill_n(channel.plainEdges.begin(), markWords, 0);
  channel.blockOffset += channel.held;
  channel.blockSent = 0;
  channel.held = 0;
  channel.heldLineEnd = 0;
  return true;
}

bool WriteWholeLines(FileChannel& writing, const Site& site) {
  // A handed block whose write failed by a signal is the block left as it
  // stood; the run is ending already.
  if (!SettleBlock(writing)) {
    if (writing.mode != kWriting) return false;
    TakeFailure(writing);
  }
  const std::size_t end = HeldLineEnd(writing, writing.held);
  if (end > writing.blockSent) return SendHeld(writing, writing.blockSent, end, site);
  CutToWholeLines(writing);
  return true;
}

bool WriteOutStream(FileChannel& writing, const Site& site) {
  return writing.mode != kWriting || !writing.writesOnShortRead || writing.held == 0 ||
         FlushChannel(writing, site);
}

bool HandBlocksOver(FileChannel& writing, const FileChannel& reading) {
  writing.handsBlocksOver = writing.mode == kWriting && writing.hasIdentity && !writing.standardStream &&
                            writing.bufferSize == kBlockSize && reading.mode == kReading && reading.hasIdentity;
  return writing.handsBlocksOver;
}

Failure SettleWrites(FileChannel& writing) { return SettleBlock(writing) ? Failure() : TakeFailure(writing); }

void FollowSourceLineRule(FileChannel& writing, LineRule rule) {
  if (writing.mode == kWriting && writing.lineRule == LineRule::kFromFirstBlock) TakeLineRule(writing, rule);
}

namespace {

// The text, then `lineEnd`; a line that adds nothing (the last one, empty
// and without an end) marks no line end.
Failure PutLine(FileChannel& writing, std::string_view text, std::string_view lineEnd, const Site& site) {
  if (!Writing(writing, site)) return TakeFailure(writing);
  if (writing.device->output == Output::kScreen) {
    for (char byte : text) PutByte(static_cast<unsigned char>(byte));
    for (char byte : lineEnd) PutByte(static_cast<unsigned char>(byte));
    return {};
  }
  if (writing.device->output == Output::kConsole) {
    for (std::string_view rest = text; !rest.empty();) WriteDirect(TakeRun(rest, '\xFF'));
    WriteDirect(lineEnd);
    return {};
  }
  if (!writing.byteOrderMark.empty() && !Store(writing, std::exchange(writing.byteOrderMark, {}), site))
    return TakeFailure(writing);
  if (writing.characterDevice && WritesUnits(writing)) {
    // UTF-16: the units go whole, a 1Ah byte among them too.
    if (!Store(writing, text, site)) return TakeFailure(writing);
  } else if (writing.characterDevice) {
    for (std::string_view rest = text; !rest.empty();)
      if (!Store(writing, TakeRun(rest, kEndOfData), site)) return TakeFailure(writing);
  } else if (text.size() + lineEnd.size() <= writing.bufferSize - writing.held) {
    char* const at = writing.buffer.get() + writing.held;
    std::memcpy(at, text.data(), text.size());
    std::memcpy(at + text.size(), lineEnd.data(), lineEnd.size());
    writing.held += text.size() + lineEnd.size();
    if (!text.empty() || !lineEnd.empty()) MarkLineEnd(writing);
    return {};
  } else if (!Store(writing, text, site)) {
    return TakeFailure(writing);
  }
  if (!Store(writing, lineEnd, site)) return TakeFailure(writing);
  if (!text.empty() || !lineEnd.empty()) MarkLineEnd(writing);
  if (writing.linesOneByOne) FlushChannel(writing, site);
  return TakeFailure(writing);
}

}  // namespace

Failure WriteLine(FileChannel& writing, std::string_view text, const Site& site) {
  return PutLine(writing, text, writing.lineEnd, site);
}

Failure WriteLine(FileChannel& writing, std::string_view text, LineEnding end, const Site& site) {
  return PutLine(writing, text, EndBytes(writing, end), site);
}

Failure WriteLines(FileChannel& writing, std::string_view lines, const Site& site) {
  if (!Writing(writing, site)) return TakeFailure(writing);  // its errors even without a line
  const bool units = WritesUnits(writing);
  while (!lines.empty()) {
    LineEnding end;
    const std::string_view line = TakeFirstLineFeedLine(lines, units, end);
    Failure failure = WriteLine(writing, line, end, site);
    if (failure.number != 0) return failure;
  }
  return {};
}

Failure WriteLinesBy(FileChannel& writing, LineRule rule, const Site& site) {
  if (Writing(writing, site)) TakeLineRule(writing, rule);
  return TakeFailure(writing);
}

void FeedInto(FileChannel& reading, FileChannel& writing) { reading.fed = &writing; }

Failure EndLinesAsUtf16(FileChannel& writing, const Site& site) {
  if (!Writing(writing, site)) return TakeFailure(writing);
  if (writing.device->output != Output::kHandle) return {};
  writing.byteOrderMark = "\xFF\xFE";
  writing.lineEnd = writing.lineEnd == "\n" ? kUnitsLf : writing.lineEnd == "\r" ? kUnitsCr : kUnitsCrLf;
  return {};
}

Checked<std::size_t> WriteRoom(FileChannel& writing, const Site& site) {
  if (!Writing(writing, site)) return {0, TakeFailure(writing)};
  return {StoresRuns(writing) ? writing.bufferSize - writing.held : 0, {}};
}

Checked<std::span<char>> BlockSpace(FileChannel& writing, const Site& site) {
  if (!Writing(writing, site)) return {{}, TakeFailure(writing)};
  if (!StoresRuns(writing)) return {};
  if (!writing.byteOrderMark.empty() && !Store(writing, std::exchange(writing.byteOrderMark, {}), site))
    return {{}, TakeFailure(writing)};
  if (writing.held == writing.bufferSize && !FlushChannel(writing, site)) return {{}, TakeFailure(writing)};
  return {{writing.buffer.get() + writing.held, writing.bufferSize - writing.held}, {}};
}

// At most the space there is. Its bytes are marked as those of lines whose
// only LF ends them, so that their last LF is the last line end among them.
Failure FillBlockSpace(FileChannel& writing, std::size_t size, const Site& site) {
  if (!Writing(writing, site)) return TakeFailure(writing);
  const std::size_t from = writing.held;
  char* const put = writing.buffer.get() + from;
  std::size_t filled = std::min(size, writing.bufferSize - from);
  const bool units = WritesUnits(writing);
  if (writing.lineEnd == (units ? kUnitsLf : "\n")) filled = DropCarriageReturns(put, filled, units);
  // A device drops 1Ah, as WriteLine does; UTF-16 keeps its units whole.
  if (writing.characterDevice && !units && std::memchr(put, kEndOfData, filled) != nullptr)
    filled = static_cast<std::size_t>(std::remove(put, put + filled, kEndOfData) - put);
  writing.held += filled;
  if (writing.held == from) return {};
  for (const std::size_t edge : {from, writing.held})
    if (edge < kBlockSize) writing.plainEdges[edge / 64] ^= std::uint64_t{1} << (edge % 64);
  const char* const block = writing.buffer.get();
  for (std::size_t at = writing.held; at > from;) {
    const void* const lineFeed = memrchr(block + from, kLF, at - from);
    if (lineFeed == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block);
    const std::size_t lineEnd = LineFeedEnd(block, at, writing.held, units);
    if (lineEnd != std::string_view::npos) {
      writing.heldLineEnd = lineEnd;
      break;
    }
  }
  return {};
}

}  // namespace kaldo
