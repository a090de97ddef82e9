// Writing a channel's lines: each followed by its line end, gathered into
// blocks; the file always left ending at a whole line after a failure or a
// signal, and an existing file kept whole until its first block goes out.
// Each operation hands its failure back (52 on a channel not open, 54 on one
// open for reading, the error of its writes otherwise).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/errors.h"
#include "io/channel.h"

namespace kaldo {

// The text, then the channel's line end: CR LF (CR alone on a serial port),
// or LF where the channel's line rule writes Linux text.
Failure WriteLine(FileChannel& writing, std::string_view text, const Site& site = Site::current());

// The same for a line read with `end` (LastLineEnd): a channel whose line
// rule is kAsFound and that ends lines with CR LF through its handle writes
// that end instead (as units in UTF-16), and nothing after a line that had
// none; every other writes its own line end.
Failure WriteLine(FileChannel& writing, std::string_view text, LineEnding end, const Site& site = Site::current());

// Lines each ended by LF or CR LF (as units, where the channel writes
// UTF-16), written as WriteLine writes each of them (with the channel's line
// end, or with their own under kAsFound).
Failure WriteLines(FileChannel& writing, std::string_view lines, const Site& site = Site::current());

// How the lines of the writing channel end, given before the source is read:
// where the rule writes LF ends, those of a channel that ends them with CR LF
// and writes through its handle (a file, a pipe, a printer, standard output)
// end with LF: Linux text. The console devices and a serial port keep their
// line ends. kAsFound keeps the end each line was read with on the same
// channels. kFromFirstBlock waits for the first block of the source that
// feeds the channel (FeedInto), which tells it its rule through
// FollowSourceLineRule.
Failure WriteLinesBy(FileChannel& writing, LineRule rule, const Site& site = Site::current());
void FollowSourceLineRule(FileChannel& writing, LineRule rule);

// The reading channel's lines go to the writing one: it follows the line rule
// that the source's first block decides, and is written out before the
// source is read again after a short read.
void FeedInto(FileChannel& reading, FileChannel& writing);

// From now on the channel writes UTF-16: the lines of a channel that writes
// through its handle end with their line end as little-endian units (CR LF
// is 0D 00 0A 00, LF 0A 00 where the line rule writes LF ends), and its first
// line begins with the byte order mark FF FE. Called before anything is
// written; WriteLinesBy may come before or after it.
Failure EndLinesAsUtf16(FileChannel& writing, const Site& site = Site::current());

// How many bytes a file takes before its block goes out; 0 for a device
// whose lines go out one by one (a terminal, a port or printer of the
// device table).
Checked<std::size_t> WriteRoom(FileChannel& writing, const Site& site = Site::current());

// The rest of a file's block, where lines each ended by CR LF or LF (as
// units, where the channel writes UTF-16) and holding no other CR or LF may
// be put in place of writing them with WriteLines (a channel that ends lines
// with CR LF takes only lines ended so); a full block (or the byte order mark
// of UTF-16, before the first line) goes in first. None for a device whose
// lines go out one by one. FillBlockSpace tells how many bytes were put
// there; where the channel ends lines with LF alone it drops the CR before
// each LF (under kAsFound both stay as they are), and a character device drops the bytes 1Ah among them (not in
// UTF-16, whose units stay whole).
Checked<std::span<char>> BlockSpace(FileChannel& writing, const Site& site = Site::current());
Failure FillBlockSpace(FileChannel& writing, std::size_t size, const Site& site = Site::current());

// For closing a writing channel: the held bytes written out (the first
// flush cuts an existing file at its start); or, at the end of a run that did
// not finish, written up to the end of the last whole line among them, a file
// that still ends inside a line cut back to its last whole line. False at a
// failure, recorded in the channel.
bool FlushChannel(FileChannel& channel, const Site& site);
bool WriteWholeLines(FileChannel& writing, const Site& site);

// From now on the full blocks of a regular file that is written while a
// regular file is read go out on a writer thread of their own, after the
// first (written here): the converting thread hands each over and goes on.
// Whether they do. The caller shows nothing that follows a handed block (the
// count of a line after it) before SettleWrites: it waits for the block and
// fails as the flush that handed it would have failed, at its place, the
// channel left as then. Every flush, cut and close waits first.
bool HandBlocksOver(FileChannel& writing, const FileChannel& reading);
Failure SettleWrites(FileChannel& writing);

// Before the source is read again after a short read: a pipe, FIFO or socket
// being written gets what it holds. False at a failure, recorded.
bool WriteOutStream(FileChannel& writing, const Site& site);

}  // namespace kaldo
