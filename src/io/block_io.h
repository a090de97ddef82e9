// Blocks in and out of a channel's buffer: one read or write per block, a
// pending signal looked at with each, the screen brought up to date before a
// pipe or device may keep the program waiting.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

// The write loop of SendBytes on a bare handle, as the writer thread of a
// file makes it: `sent` follows what went out; `readerGone` tells a failed
// write that met EPIPE.
struct Written {
  ErrorNumber error = 0;
  bool readerGone = false;
};
Written WriteBytes(int handle, bool characterDevice, const char* bytes, std::size_t from, std::size_t to,
                   std::size_t& sent);

// A thread that writes the full blocks of a regular file while the program
// converts the next: one block goes out there at a time, handed over with
// the line state it was filled with, so that a failed or short write is
// met as if the channel's own write of that block had failed.
struct BlockWriter {
  std::mutex mutex;
  std::condition_variable changed;
  // A block waits or goes out: the thread's until this is false again. Set
  // and cleared with the mutex held; each side looks at it a while before it
  // sleeps, as a block takes about as long to fill as to write.
  std::atomic<bool> handed = false;
  bool stopping = false;
  // The block handed over: its bytes, and how much of them went out.
  Blocks block;
  std::size_t sent = 0;
  ErrorNumber error = 0;
  // The channel's state as the block was handed over (as in FileChannel),
  // and the place of the flush that handed it.
  std::size_t held = 0, heldLineEnd = 0;
  std::uint64_t blockOffset = 0, lineEndOffset = 0;
  std::array<std::uint64_t, kBlockSize / 64> lineEnds{}, plainEdges{};
  Site site;
  std::thread thread;
};

// Starts the channel's writer thread; false when there is no memory or no
// thread for it (the channel then writes its blocks itself).
bool StartBlockWriter(FileChannel& writing);

// Hands the channel's full block to its writer thread, which must be idle,
// and gives the channel the writer's free block.
void HandBlock(FileChannel& writing, const Site& site);

// Waits until the handed block went out; its error (0: written whole). On
// an error the channel's block and line state are again those of the handed
// block, `blockSent` what of it went out.
ErrorNumber AwaitBlock(FileChannel& writing);

}  // namespace kaldo
