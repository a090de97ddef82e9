/*
 * Failures wait in the channel until TakeFailure empties the slot; Prepare reuses a closed
 * channel's allocations, and Release closes it without touching a recorded failure.
 */
#include "io/channel.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

namespace kaldo {

bool Fail(FileChannel& channel, ErrorNumber number, const Site& site, std::string_view detail) {
  if (channel.failure.number == 0) channel.failure = {number, site, channel.name, detail};
  return false;
}

Failure TakeFailure(FileChannel& channel) { return std::exchange(channel.failure, {}); }

ErrorNumber Prepare(FileChannel& channel, Mode mode) {
  if (channel.mode != kClosed) return 55;
  // Taken out first, since assigning a fresh FileChannel would free both allocations.
  std::string line = std::move(channel.line);
  Blocks buffer = std::move(channel.buffer);
  const bool showsScreen = channel.showsScreen;
  channel = FileChannel{};
  channel.line = std::move(line);
  channel.showsScreen = showsScreen;
  try {
    if (buffer == nullptr)
      buffer.reset(static_cast<char*>(::operator new[](2 * kBlockSize, std::align_val_t{kBlockAlignment})));
    channel.buffer = std::move(buffer);
    if (mode == kReading) channel.line.reserve(kMaxLineLength + 1);
  } catch (const std::bad_alloc&) {
    // The mode is still kClosed, so Prepare can be called again; blocks already obtained stay with
    // the channel.
    return 14;
  }
  return 0;
}

ErrorNumber CheckOpen(const FileChannel& channel, Mode mode, ErrorNumber wrong) {
  if (channel.mode == kClosed) return 52;
  return channel.mode == mode ? 0 : wrong;
}

int Release(FileChannel& channel) {
  channel.mode = kClosed;
  // The writer thread must be joined before its handle closes, as the number could then name
  // another file.
  channel.writer.reset();
  channel.blockInFlight = false;
  if (channel.terminalSaved) tcsetattr(channel.handle, TCSANOW, &channel.savedTerminal);
  if (!channel.ownsHandle) return 0;
  channel.ownsHandle = false;
  // Linux frees the descriptor even on EINTR, so that counts as closed and is not retried.
  return close(channel.handle) == 0 || errno == EINTR ? 0 : errno;
}

bool ReleaseAndFail(FileChannel& channel, ErrorNumber number, const Site& site) {
  Release(channel);
  return Fail(channel, number, site);
}

}  // namespace kaldo
