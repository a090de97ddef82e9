// The state of a channel, shared by opening, reading and writing, and the
// line rule its reading and writing follow. The program makes its channels
// and hands them to every operation; nothing here is kept between calls.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "base/ascii.h"
#include "base/errors.h"
#include "io/block_size.h"
#include "names/devices.h"

namespace kaldo {

// How a run's lines end, read and written: the one value that the reader of
// the source and the writer of the destination both follow.
enum class LineRule : std::uint8_t {
  // CR and CR LF end a line, a lone LF stays inside it; written with CR LF.
  kCarriageReturn,
  // A lone LF ends a line too (CR LF is one line end, LF CR two); written
  // with LF: Linux text.
  kLineFeed,
  // Read as kLineFeed, written with CR LF.
  kLineFeedReadOnly,
  // kLineFeed for a source whose first block holds an LF and no CR, else
  // kCarriageReturn. Of a pipe or device the first read that holds a line
  // end decides (with what came before it); a regular file's first block
  // without one decides kCarriageReturn.
  kFromFirstBlock,
  // Read as kLineFeed; each line written with the end it was read with, a
  // last line that had none without one.
  kAsFound,
};

constexpr bool LineFeedEndsLines(LineRule rule) {
  return rule == LineRule::kLineFeed || rule == LineRule::kLineFeedReadOnly || rule == LineRule::kAsFound;
}

constexpr bool WritesLineFeeds(LineRule rule) { return rule == LineRule::kLineFeed; }

// Whether runs of plain lines hold lines ended by LF alone besides those
// ended by CR LF: where the writer keeps such ends.
constexpr bool RunsHoldLineFeedLines(LineRule rule) {
  return rule == LineRule::kLineFeed || rule == LineRule::kAsFound;
}

// How the line that was read last ended: what a writer that keeps line ends
// as found writes after it.
enum class LineEnding : std::uint8_t { kNone, kLineFeed, kCarriageReturn, kCarriageReturnLineFeed };

// The blocks of a channel start on a page: the system copies a read into
// such an address several times faster than into one a few bytes past it,
// where the heap puts an allocation of this size after its own header.
inline constexpr std::size_t kBlockAlignment = 4096;

struct FreeBlocks {
  void operator()(char* blocks) const { ::operator delete[](blocks, std::align_val_t{kBlockAlignment}); }
};
using Blocks = std::unique_ptr<char[], FreeBlocks>;

// The thread that writes the full blocks of a file (block_io.h), with
// what stops and joins it as it is let go.
struct BlockWriter;
using WriterThread = std::unique_ptr<BlockWriter, void (*)(BlockWriter*)>;

enum Mode : std::uint8_t { kClosed = 0, kReading = 1, kWriting = 2 };

struct FileChannel {
  Mode mode = kClosed;
  int handle = -1;
  const Device* device = &kFile;
  bool moreData = false;
  // Writing a file that held bytes: it is cut after the whole lines of its
  // first block went out, and an end before that keeps it as it was.
  // cutOwed: those lines went out over the old content, not cut yet.
  bool truncatePending = false;
  bool cutOwed = false;
  bool characterDevice = false;
  // Writing: each line goes out at its end, nothing held after it (a
  // terminal, a port or printer of the device table).
  bool linesOneByOne = false;
  // Writing a pipe, FIFO or socket, or a device that takes blocks: the held
  // bytes go out before the source is read again after a short read.
  bool writesOnShortRead = false;
  // Reading: the last read gave less than it asked for.
  bool lastReadShort = false;
  // Writing a file: where the block stands in the file, how much of it went
  // out (a write cut short), where the last whole line before it ends, and
  // where the last whole line held in it ends (0: none). lineEnds marks the
  // LF of each line end that WriteLine put in the block; plainEdges the
  // starts and ends of the stretches put in through the block space, of lines
  // whose only LF ends them (a byte lies in one when an odd number of marks
  // stand at or before it).
  std::uint64_t blockOffset = 0;
  std::size_t blockSent = 0;
  std::uint64_t lineEndOffset = 0;
  std::size_t heldLineEnd = 0;
  std::array<std::uint64_t, kBlockSize / 64> lineEnds{};
  std::array<std::uint64_t, kBlockSize / 64> plainEdges{};
  std::size_t bufferSize = 0;
  std::size_t count = 0;     // reading: the end of the valid bytes in the buffer
  std::size_t position = 0;  // reading: the next byte
  std::size_t held = 0;      // writing: the bytes held in the block
  // Writing: the block is the first kBlockSize bytes. Reading: a block is read
  // in at kBlockSize, and what was left unread of the one before may be moved
  // just in front of it, so that a line over the block end lies in one piece.
  // Two blocks, made with the channel and kept while it is open again; not
  // cleared, as only what was read or put there is looked at.
  Blocks buffer;
  bool endReached = false;   // reading: the source has ended; the buffer holds the rest
  // Reading: where the last run ended without a line that is not plain: at
  // the start of a plain line that the buffer ends in, or at its end; none
  // when npos.
  std::size_t plainTail = std::string::npos;
  std::string canonicalPath;  // a file's, for telling whether two names mean one file; none for a device
  bool ownsHandle = false;
  // A regular file's identity, for refusing a destination that is open.
  bool hasIdentity = false;
  dev_t fileDevice = 0;
  ino_t fileInode = 0;
  // A terminal's settings from before the channel made it raw.
  bool terminalSaved = false;
  termios savedTerminal{};
  // The name as given, for the reports of its failures ("-" for a standard
  // stream).
  std::string name;
  // Standard input or output: used, never closed; written from where it
  // stands (blockOffset), and cut only back to a whole line written there.
  bool standardStream = false;
  // Writing: the path of the file that the open created; a failed run that
  // leaves it empty removes it. None once the channel was closed whole.
  std::string createdPath;
  // Writing: what follows each line (the device's, or LF for Linux text; as
  // units in UTF-16), and what comes before the first line (the byte order
  // mark of UTF-16), none once written.
  std::string_view lineEnd = "\r\n";
  std::string_view byteOrderMark;
  // Reading: how lines end (runs of plain lines hold lines ended by LF alone
  // where they are written so). Writing: kFromFirstBlock until the source's
  // first block has decided.
  LineRule lineRule = LineRule::kCarriageReturn;
  std::string line;  // what ReadLine returns; its capacity outlives the channel
  LineEnding lastLineEnd = LineEnding::kNone;  // reading: how the line ReadLine returned last ended
  // Reading: a NUL byte is error 54 rather than dropped (not in UTF-16).
  bool refusesNotText = false;
  // Writing: each line ends as it was read (kAsFound, on a channel that
  // writes through its handle and ends lines with CR LF).
  bool endsAsFound = false;
  std::size_t longestLine = kMaxLineLength;  // reading: a longer line is error 5
  // Reading: bytes read ahead before the line rules (to tell the code of the
  // source), given out as blocks before anything more is read.
  std::string readAhead;
  std::size_t readAheadGiven = 0;
  // Reading UTF-16: its units are turned into UTF-8 as each block is read,
  // its order told by a byte order mark at the start, little-endian without
  // one; utf16Bytes is where each read goes, after the first utf16Held bytes:
  // what was read and not turned yet (a unit or pair cut by the end of a read).
  bool readsUtf16 = false;
  bool utf16OrderKnown = false;
  bool utf16BigEndian = false;
  std::unique_ptr<char[]> utf16Bytes;
  std::size_t utf16Held = 0;
  // Reading: the writing channel that takes its lines, which follows the
  // line rule its first block decides and is written out before a read
  // after a short one. None where no destination waits for it.
  FileChannel* fed = nullptr;
  // Whether the screen is brought up to date before a pipe or device may
  // keep the program waiting: a run shown on the console.
  bool showsScreen = true;
  // Writing a regular file: its full blocks after the first go out on a
  // writer thread (HandBlocksOver); blockInFlight while one is handed and
  // not yet waited for.
  bool handsBlocksOver = false;
  bool blockInFlight = false;
  WriterThread writer{nullptr, nullptr};
  // The first failure met inside an operation, handed to its caller.
  Failure failure;
};

// The other channels that are open when one is opened, for refusing a
// destination that is one of their files.
using OpenChannels = std::span<const FileChannel* const>;

// Records the failure of the number at the place, naming the channel, unless
// one is recorded already; false, so that what met it stops.
bool Fail(FileChannel& channel, ErrorNumber number, const Site& site, std::string_view detail = {});

// The failure recorded by an operation, taken from the channel.
Failure TakeFailure(FileChannel& channel);

// The channel made ready for an open, with every field zero but its blocks,
// its line's capacity and whether it shows the screen; 55 for one that is
// open, 14 when there is no memory for its blocks.
ErrorNumber Prepare(FileChannel& channel, Mode mode);

// Whether the channel is open in the mode: 52 when it is not open, `wrong`
// when open the other way, else 0.
ErrorNumber CheckOpen(const FileChannel& channel, Mode mode, ErrorNumber wrong);

// Gives the handle back, and a terminal its settings; the channel is closed.
// Returns the errno of a failed close, else 0.
int Release(FileChannel& channel);

// Releases the channel, then records the failure.
bool ReleaseAndFail(FileChannel& channel, ErrorNumber number, const Site& site);

}  // namespace kaldo
