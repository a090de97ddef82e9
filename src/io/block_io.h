// Blocks in and out of a channel's buffer: one read or write per block, a
// pending signal looked at with each, the screen brought up to date before a
// pipe or device may keep the program waiting.
#pragma once

#include <cstddef>
#include <string>

#include "base/errors.h"
#include "io/channel.h"

namespace kaldo {

// Reads the next block in at kBlockSize, the unread bytes moved just in front
// of it (at most a block of them); false when the source has ended and none
// are left, or when the read failed (recorded in the channel). `lastReadShort`
// tells whether the read gave less than it asked. From a channel that reads
// UTF-16 the block is the UTF-8 of the units read.
bool ReadBlock(FileChannel& channel, const Site& site);

// Adds what the descriptor gives to `bytes` until they hold `limit` or the
// data ends (a pipe is read until then); a pending signal is looked at before
// every read. The error number of a failed read (kEndingSignal for a pending
// signal), else 0.
ErrorNumber ReadUpTo(int handle, bool characterDevice, std::size_t limit, std::string& bytes);

// Reads the channel's first bytes ahead, up to `limit` of them or the end of
// the data, into its `readAhead`, which the next blocks give out first. Only
// before anything else is read. The error number of a failed read, else 0.
ErrorNumber ReadAhead(FileChannel& channel, std::size_t limit);

// Writes bytes `from` to `to` of the buffer; `blockSent` follows what went
// out. The error number of a failed write (a write that stores fewer bytes
// than asked is disk full, or a device error on a character device, unless a
// signal cut it short: kEndingSignal); 0 when all went out. A write to
// standard output whose reader has gone (EPIPE) releases the channel and
// ends the run by SIGPIPE: kEndingSignal, the signal made pending.
ErrorNumber SendBytes(FileChannel& channel, std::size_t from, std::size_t to);

}  // namespace kaldo
