#include "io/channel.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/ending.h"

namespace kaldo {
namespace {

// A run uses few of the numbers, and every channel holds its buffer. A
// channel once made stays, so that nothing is made again and its line's
// capacity outlives it.
std::array<FileChannel*, kLastChannel + 1> gChannels{};

}  // namespace

std::span<FileChannel* const> AllChannels() { return gChannels; }

FileChannel& ChannelInUse(int channel, const Site& site) {
  if (channel < 1 || channel > kLastChannel) FatalError(52, site);
  FileChannel* const open = gChannels[static_cast<std::size_t>(channel)];
  if (open == nullptr || open->mode == kClosed) FatalError(52, site);
  return *open;
}

FileChannel& FreeChannel(int channel, Mode mode, const Site& site) {
  if (channel < 1 || channel > kLastChannel) FatalError(52, site);
  FileChannel*& made = gChannels[static_cast<std::size_t>(channel)];
  if (made != nullptr && made->mode != kClosed) FatalError(55, site);
  try {
    if (made == nullptr) made = new FileChannel;
    FileChannel& fresh = *made;
    std::string line = std::move(fresh.line);
    Blocks buffer = std::move(fresh.buffer);
    fresh = FileChannel{};
    fresh.line = std::move(line);
    if (buffer == nullptr)
      buffer.reset(static_cast<char*>(::operator new[](2 * kBlockSize, std::align_val_t{kBlockAlignment})));
    fresh.buffer = std::move(buffer);
    if (mode == kReading) fresh.line.reserve(kMaxLineLength + 1);
    return fresh;
  } catch (const std::bad_alloc&) {
    FatalError(14, site);
  }
}

int Release(FileChannel& channel) {
  channel.mode = kClosed;
  if (channel.terminalSaved) tcsetattr(channel.handle, TCSANOW, &channel.savedTerminal);
  if (!channel.ownsHandle) return 0;
  channel.ownsHandle = false;
  return close(channel.handle) == 0 || errno == EINTR ? 0 : errno;
}

void Fail(FileChannel& channel, ErrorNumber number, const Site& site) {
  Release(channel);
  FatalError(number, site);
}

}  // namespace kaldo
