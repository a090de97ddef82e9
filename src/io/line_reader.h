// Reading a channel's lines: lines end at CR or CR LF, a lone LF is data (or
// ends a line too, for Linux text), NUL is dropped (or refused) and the byte
// 1Ah ends the data of a file (where only 1Ah and NUL may follow it). Each operation
// hands its failure back (52 on a channel not open, the error of its own
// table otherwise); the value that comes with one is not looked at.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/errors.h"
#include "io/channel.h"

namespace kaldo {

// True when nothing more can be read from the reading channel. When a 1Ah
// ended a file's data, the rest of the source is read through first: a byte
// there other than 1Ah and NUL is error 54.
Checked<bool> AtEnd(FileChannel& reading, const Site& site = Site::current());

// The next line without its terminator. The view stays valid until the next
// read on the same channel.
Checked<std::string_view> ReadLine(FileChannel& reading, const Site& site = Site::current());

// How the line that ReadLine returned last ended: by CR LF, CR or LF, or by
// none (the data ended after it).
LineEnding LastLineEnd(const FileChannel& reading);

// The whole lines that follow in a file's buffer, each ended by CR LF (or by
// LF alone, where the channel's line rule lets runs hold such lines: both
// kinds mixed under kAsFound) and holding
// no other CR or LF, no NUL or 1Ah, with their line ends: what ReadLine would take
// line by line. When only the start of such a line is left at the end of the
// block, the next block is read in behind it and the lines go on there. None
// when the next line is not such a line.
struct PlainLines {
  std::string_view bytes;
  std::size_t count = 0;
};
Checked<PlainLines> ReadPlainLines(FileChannel& reading, const Site& site = Site::current());

// The next byte, untranslated.
Checked<unsigned char> ReadByte(FileChannel& reading, const Site& site = Site::current());

// Lines of the reading channel may hold up to `longest` bytes from now on
// (a UTF-8 source: three times the longest 8-bit line).
Failure AllowLinesUpTo(FileChannel& reading, std::size_t longest, const Site& site = Site::current());

// The first bytes of the reading channel's data, up to `limit` (all of them
// from a pipe too: it is read until then or its end), read ahead before
// anything else is read; the lines are read from the start all the same.
Checked<std::string_view> ReadAheadBytes(FileChannel& reading, std::size_t limit,
                                         const Site& site = Site::current());

// How the lines of the reading channel end, given before anything is read
// (as ever: kCarriageReturn). Runs of plain lines hold the lines ended by LF
// alone where the rule writes LF ends or keeps ends as found; else only those
// ended by CR LF. A
// source read by kFromFirstBlock tells its decision to the writing channel it
// feeds (FeedInto), where that waits for it (WriteLinesBy).
Failure ReadLinesBy(FileChannel& reading, LineRule rule, const Site& site = Site::current());

// From now on the reading channel's data is UTF-16, read as the UTF-8 of its
// units (told little- or big-endian by a byte order mark at the start, which
// is dropped; little-endian without one): the line rules act on the units,
// a unit that is no character and an odd last byte come as a byte that
// begins no UTF-8 sequence, and a line may hold up to 32766 units (its UTF-8
// as long as AllowLinesUpTo lets it be). Called before anything is read.
Failure ReadAsUtf16(FileChannel& reading, const Site& site = Site::current());

// From now on a NUL byte in the reading channel's data is error 54 rather
// than dropped (not in UTF-16, whose U+0000 stays dropped): a source that
// is not text. Called before anything is read.
Failure RefuseNotText(FileChannel& reading, const Site& site = Site::current());

// Whether the failure tells a source that is not text: a NUL byte that the
// channel refused, or data after the end-of-file byte 1Ah.
bool IsNotText(const Failure& failure);

// Drops a UTF-8 byte order mark (EF BB BF) that the channel's data begins
// with, before the line rules see it; called before anything is read.
Failure SkipByteOrderMark(FileChannel& reading, const Site& site = Site::current());

}  // namespace kaldo
