// Blocks in and out of a channel's buffer: one read or write per block, a
// pending signal looked at with each, the screen brought up to date before a
// pipe or device may keep the program waiting.
#pragma once

#include <cstddef>

#include "base/errors.h"
#include "io/channel.h"

namespace kaldo {

// Reads the next block in at kBlockSize, the unread bytes moved just in front
// of it (at most a block of them); false when the source has ended and none
// are left. `lastReadShort` tells whether the read gave less than it asked.
bool ReadBlock(FileChannel& channel, const Site& site);

// Writes bytes `from` to `to` of the buffer; `blockSent` follows what went
// out. The error number of a failed write (a write that stores fewer bytes
// than asked is disk full, or a device error on a character device, unless a
// signal cut it short, which ends the run); 0 when all went out.
ErrorNumber SendBytes(FileChannel& channel, std::size_t from, std::size_t to);

}  // namespace kaldo
