#include "io/block_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "base/errno_map.h"
#include "base/retry.h"
#include "base/signals.h"
#include "convert/utf8.h"
#include "ui/console.h"

namespace kaldo {
namespace {

// A pipe or a device may keep the program waiting, and the count shown must
// not be behind while it does. A pipe that is read is asked whether it can
// give bytes at once: if so, only a drawing that is due is made; else the
// screen is brought up to date first, as before every block written to a pipe
// (a block is more than a pipe may take at once), and so to a device written
// in blocks. A device read, or written line by line, goes a byte or a line at
// a time, too often to ask it: before a byte is read (a keyboard waits for its
// user) the screen is brought up to date, before one is written a drawing
// that is due is made.
void ShowScreenBeforeWaiting(const FileChannel& channel, short events) {
  if (channel.hasIdentity || !channel.showsScreen) return;
  bool ready = events == POLLOUT && channel.linesOneByOne;
  if (!channel.characterDevice && events == POLLIN) {
    pollfd asked{channel.handle, events, 0};
    ready = poll(&asked, 1, 0) == 1;
  }
  if (ready)
    DrawConsoleIfDue();
  else
    FlushConsole();
}

// Reads up to `size` bytes to `to`: what was read ahead first.
ssize_t ReadSome(FileChannel& channel, char* to, std::size_t size) {
  if (channel.readAheadGiven < channel.readAhead.size()) {
    const std::size_t given = std::min(size, channel.readAhead.size() - channel.readAheadGiven);
    std::memcpy(to, channel.readAhead.data() + channel.readAheadGiven, given);
    channel.readAheadGiven += given;
    return static_cast<ssize_t>(given);
  }
  return RetryInterrupted([&] { return read(channel.handle, to, size); });
}

// The bytes of UTF-16 read at once, an even count: their UTF-8, and that of
// the at most 3 bytes held from the read before, fills at most a block.
constexpr std::size_t kUtf16ReadSize = kBlockSize / 3 * 2;
static_assert(kUtf16ReadSize % 2 == 0 && kUtf16ReadSize / 2 * 3 + 1 <= kBlockSize);

// Reads UTF-16 and puts its UTF-8 at `to`: the byte order mark at the start
// dropped, a unit or pair cut by the end of a read held for the next; read
// on until some UTF-8 comes or the data ends. Gives how many bytes it put
// there (0: the end of the data), or -1 for a failed read; `lastShort` tells
// whether the last read gave less than it asked.
ssize_t ReadUtf16(FileChannel& channel, char* to, bool& lastShort) {
  if (channel.utf16Bytes == nullptr) channel.utf16Bytes = std::make_unique_for_overwrite<char[]>(kUtf16ReadSize);
  char* const bytes = channel.utf16Bytes.get();
  std::size_t& held = channel.utf16Held;
  for (;;) {
    const std::size_t asked = channel.bufferSize == 1 ? 1 : kUtf16ReadSize - held;
    const ssize_t got = ReadSome(channel, bytes + held, asked);
    if (got < 0) return got;
    held += static_cast<std::size_t>(got);
    lastShort = static_cast<std::size_t>(got) < asked;
    const bool ended = got == 0;
    std::string_view units(bytes, held);
    if (!channel.utf16OrderKnown) {
      if (held < 2 && !ended) continue;
      channel.utf16OrderKnown = true;
      channel.utf16BigEndian = units.starts_with("\xFE\xFF");
      if (channel.utf16BigEndian || units.starts_with("\xFF\xFE")) units.remove_prefix(2);
    }
    std::size_t used = 0;
    const std::size_t made = Utf16ToUtf8(units, channel.utf16BigEndian, ended, to, used);
    // What is left (at most 3 bytes) goes in front of the next read.
    units.remove_prefix(used);
    std::memmove(bytes, units.data(), units.size());
    held = units.size();
    if (made > 0 || ended) return static_cast<ssize_t>(made);
  }
}

// The reader of standard output has gone: nothing more reaches it, so the run
// ends at once by SIGPIPE, without a report, the other channels closed.
ErrorNumber EndAsReaderGone(FileChannel& channel) {
  Release(channel);
  gPendingSignal = SIGPIPE;
  return kEndingSignal;
}

}  // namespace

bool ReadBlock(FileChannel& channel, const Site& site) {
  ShowScreenBeforeWaiting(channel, POLLIN);
  const std::size_t rest = channel.count - channel.position;
  channel.plainTail = std::string::npos;
  std::memmove(channel.buffer.get() + kBlockSize - rest, channel.buffer.get() + channel.position, rest);
  channel.position = kBlockSize - rest;
  channel.count = kBlockSize;
  if (EndingSignalPending()) return Fail(channel, kEndingSignal, site);
  char* const to = channel.buffer.get() + kBlockSize;
  bool lastShort = false;
  const ssize_t got = channel.readsUtf16 ? ReadUtf16(channel, to, lastShort) : ReadSome(channel, to, channel.bufferSize);
  if (got < 0) return Fail(channel, TransferError(channel.characterDevice, errno), site);
  if (got == 0) {
    channel.endReached = true;
    channel.moreData = rest > 0;
    return channel.moreData;
  }
  channel.count += static_cast<std::size_t>(got);
  channel.lastReadShort = channel.readsUtf16 ? lastShort : static_cast<std::size_t>(got) < channel.bufferSize;
  return true;
}

Written WriteBytes(int handle, bool characterDevice, const char* bytes, std::size_t from, std::size_t to,
                   std::size_t& sent) {
  while (from < to) {
    const ssize_t written = RetryInterrupted([&] { return write(handle, bytes + from, to - from); });
    if (written < 0) {
      const int error = errno;
      return {TransferError(characterDevice, error), error == EPIPE};
    }
    from += static_cast<std::size_t>(written);
    sent = from;
    if (from < to) {
      if (EndingSignalPending()) return {kEndingSignal, false};
      return {characterDevice ? ErrorNumber{57} : ErrorNumber{61}, false};
    }
  }
  return {};
}

ErrorNumber SendBytes(FileChannel& channel, std::size_t from, std::size_t to) {
  ShowScreenBeforeWaiting(channel, POLLOUT);
  const Written written = WriteBytes(channel.handle, channel.characterDevice, channel.buffer.get(), from, to,
                                     channel.blockSent);
  if (written.readerGone && channel.standardStream) return EndAsReaderGone(channel);
  return written.error;
}

ErrorNumber ReadUpTo(int handle, bool characterDevice, std::size_t limit, std::string& bytes) {
  while (bytes.size() < limit) {
    if (EndingSignalPending()) return kEndingSignal;
    const std::size_t had = bytes.size();
    bytes.resize(std::min(limit, had + kBlockSize));
    const ssize_t got = RetryInterrupted([&] { return read(handle, bytes.data() + had, bytes.size() - had); });
    bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return TransferError(characterDevice, errno);
    if (got == 0) break;
  }
  return 0;
}

ErrorNumber ReadAhead(FileChannel& channel, std::size_t limit) {
  ShowScreenBeforeWaiting(channel, POLLIN);
  return ReadUpTo(channel.handle, channel.characterDevice, limit, channel.readAhead);
}

namespace {

// Whether `handed` became `wanted` within a short while, looked at without
// sleeping.
bool BecomesSoon(const std::atomic<bool>& handed, bool wanted) {
  constexpr int kLooks = 4000;
  for (int look = 0; look < kLooks; ++look) {
    if (handed.load(std::memory_order_acquire) == wanted) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return false;
}

// The state of a block's lines, from the channel to the writer or back.
template <typename From, typename To>
void CopyLineState(const From& from, To& to) {
  to.held = from.held;
  to.blockOffset = from.blockOffset;
  to.lineEndOffset = from.lineEndOffset;
  to.heldLineEnd = from.heldLineEnd;
  to.lineEnds = from.lineEnds;
  to.plainEdges = from.plainEdges;
}

void WriteHandedBlocks(BlockWriter& writer, int handle, bool characterDevice) {
  std::unique_lock lock(writer.mutex);
  for (;;) {
    lock.unlock();
    BecomesSoon(writer.handed, true);
    lock.lock();
    writer.changed.wait(lock, [&] { return writer.handed || writer.stopping; });
    if (!writer.handed) return;
    lock.unlock();
    std::size_t sent = 0;
    const ErrorNumber error = WriteBytes(handle, characterDevice, writer.block.get(), 0, writer.held, sent).error;
    lock.lock();
    writer.sent = sent;
    writer.error = error;
    writer.handed = false;
    writer.changed.notify_all();
  }
}

void StopBlockWriter(BlockWriter* writer) {
  {
    std::lock_guard lock(writer->mutex);
    writer->stopping = true;
  }
  writer->changed.notify_all();
  writer->thread.join();
  delete writer;
}

}  // namespace

bool StartBlockWriter(FileChannel& writing) {
  try {
    std::unique_ptr<BlockWriter> made = std::make_unique<BlockWriter>();
    made->block.reset(static_cast<char*>(::operator new[](2 * kBlockSize, std::align_val_t{kBlockAlignment})));
    BlockWriter& writer = *made;
    writer.thread = std::thread(WriteHandedBlocks, std::ref(writer), writing.handle, writing.characterDevice);
    writing.writer = WriterThread(made.release(), StopBlockWriter);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void HandBlock(FileChannel& writing, const Site& site) {
  BlockWriter& writer = *writing.writer;
  {
    std::lock_guard lock(writer.mutex);
    std::swap(writer.block, writing.buffer);
    CopyLineState(writing, writer);
    writer.site = site;
    writer.handed = true;
  }
  writer.changed.notify_all();
  writing.blockInFlight = true;
}

ErrorNumber AwaitBlock(FileChannel& writing) {
  BlockWriter& writer = *writing.writer;
  BecomesSoon(writer.handed, false);
  std::unique_lock lock(writer.mutex);
  writer.changed.wait(lock, [&] { return !writer.handed; });
  writing.blockInFlight = false;
  if (writer.error == 0) return 0;
  std::swap(writer.block, writing.buffer);
  CopyLineState(writer, writing);
  writing.blockSent = writer.sent;
  return writer.error;
}

}  // namespace kaldo
