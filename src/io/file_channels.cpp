#include "io/file_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/standard_handles.h"
#include "base/errno_map.h"
#include "base/retry.h"
#include "io/channel.h"
#include "names/file_names.h"
#include "ui/console.h"

namespace kaldo {
namespace {

// Whether a regular file is that of an open channel.
bool IsOpenFile(const struct stat& status, OpenChannels others) {
  if (!S_ISREG(status.st_mode)) return false;
  for (const FileChannel* open : others)
    if (open != nullptr && open->mode != kClosed && open->hasIdentity && open->fileDevice == status.st_dev &&
        open->fileInode == status.st_ino)
      return true;
  return false;
}

// Whether a file is standard output's file, pipe or terminal, which the
// progress stream writes to: a destination there would mix the two. A device
// that keeps nothing (/dev/null) may be both.
bool IsStandardOutput(const struct stat& status) {
  // /dev/tty is the controlling terminal under a device number of its own.
  constexpr unsigned kControllingTerminalMajor = 5, kControllingTerminalMinor = 0;
  if (S_ISCHR(status.st_mode) && major(status.st_rdev) == kControllingTerminalMajor &&
      minor(status.st_rdev) == kControllingTerminalMinor)
    return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) != -1;
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0 || output.st_dev != status.st_dev || output.st_ino != status.st_ino)
    return false;
  return !S_ISCHR(status.st_mode) || isatty(STDOUT_FILENO);
}

int OpenHandle(const std::string& path, int flags) {
  return RetryInterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666); });
}

// A pipe or FIFO is made to hold 1 MiB where the system lets it (else it
// stays as it is): the program at its other end then waits for this one,
// and this one for it, far less often.
void WidenPipe(int handle, mode_t mode) {
  constexpr int kPipeSize = 1 << 20;
  if (S_ISFIFO(mode)) fcntl(handle, F_SETPIPE_SZ, kPipeSize);
}

// The status of the channel's handle, refused as a directory (75) and, for
// writing, as the file of an open channel (55); the channel is released at
// a refusal.
ErrorNumber CheckStatus(FileChannel& channel, Mode mode, OpenChannels others, struct stat& status) {
  ErrorNumber error = 0;
  if (fstat(channel.handle, &status) != 0)
    error = 57;
  else if (S_ISDIR(status.st_mode))
    error = 75;
  else if (mode == kWriting && IsOpenFile(status, others))
    error = 55;
  if (error != 0) Release(channel);
  return error;
}

// What the kind of the handle decides for every channel: a pipe, and a
// device that takes blocks, written on short reads; a pipe made wider; a
// regular file known by its identity.
void FollowKind(FileChannel& channel, const struct stat& status, Mode mode) {
  channel.writesOnShortRead = mode == kWriting && !channel.linesOneByOne && WritesOnShortRead(status.st_mode);
  WidenPipe(channel.handle, status.st_mode);
  if (S_ISREG(status.st_mode)) {
    channel.hasIdentity = true;
    channel.fileDevice = status.st_dev;
    channel.fileInode = status.st_ino;
  }
}

// Where the bytes written to an open regular file go: its end when it was
// opened to append (>>), else its offset.
std::uint64_t WriteOffset(int handle, const struct stat& status) {
  const int flags = fcntl(handle, F_GETFL);
  const off_t at = flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : lseek(handle, 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// Fills in what the opened handle is: a directory is refused, a terminal
// made raw, a regular file opened for writing cut at its first flush. A
// character device goes a byte at a time when it is read, a terminal or a
// port or printer of the device table (`named`); any other (/dev/null, a
// printer or tape named by its path) is written in blocks, as a pipe is.
ErrorNumber TakeHandle(FileChannel& channel, int handle, Mode mode, bool named, OpenChannels others) {
  channel.handle = handle;
  channel.ownsHandle = true;
  struct stat status {};
  if (const ErrorNumber error = CheckStatus(channel, mode, others, status); error != 0) return error;
  channel.characterDevice = S_ISCHR(status.st_mode);
  if (channel.characterDevice && tcgetattr(handle, &channel.savedTerminal) == 0) {
    termios raw = channel.savedTerminal;
    cfmakeraw(&raw);
    tcsetattr(handle, TCSANOW, &raw);
    channel.terminalSaved = true;
  }
  const bool byteWise = channel.characterDevice && (mode == kReading || named || channel.terminalSaved);
  channel.linesOneByOne = mode == kWriting && byteWise;
  channel.bufferSize = byteWise ? 1 : kBlockSize;
  FollowKind(channel, status, mode);
  // An empty file has nothing to lose. Cutting it anyway would make some
  // file systems write the whole output out at close, as after a rewrite.
  channel.truncatePending = mode == kWriting && S_ISREG(status.st_mode) && status.st_size > 0;
  return 0;
}

ErrorNumber OpenNamedDevice(FileChannel& channel, const Device& named, Mode mode, OpenChannels others) {
  if (!named.present) return 68;
  if (mode == kReading ? named.input == Input::kNone : named.output == Output::kNone) return 54;
  if (named.path.size > 0) {
    const int handle = OpenHandle(named.path.bytes, mode == kReading ? O_RDONLY : O_WRONLY);
    if (handle < 0) return errno == ENOENT ? 68 : OpenError(errno, mode == kWriting, named.path.bytes);
    if (const ErrorNumber error = TakeHandle(channel, handle, mode, true, others); error != 0) return error;
  } else if (named.input == Input::kKeyboard) {
    // Standard input, a byte at a time, so that nothing is read ahead.
    channel.handle = STDIN_FILENO;
    channel.characterDevice = true;
    channel.bufferSize = 1;
  }
  channel.device = &named;
  return 0;
}

ErrorNumber OpenFile(FileChannel& channel, std::string_view name, Mode mode, OpenChannels others) {
  if (mode == kWriting)
    for (const FileChannel* open : others)
      if (open != nullptr && open->mode != kClosed && open->canonicalPath == channel.canonicalPath) return 55;
  const std::string path = mode == kWriting ? DestinationSpelling(name) : MatchSpelling(name);
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  if (mode == kWriting && exists) {
    if (S_ISDIR(status.st_mode)) return 75;
    if (IsOpenFile(status, others) || IsStandardOutput(status)) return 55;
  }
  // Opening a FIFO waits for its other end: the screen is shown first.
  if (exists && S_ISFIFO(status.st_mode) && channel.showsScreen) FlushConsole();
  const int handle = OpenHandle(path, mode == kReading ? O_RDONLY : O_WRONLY | O_CREAT);
  if (handle < 0) return OpenError(errno, mode == kWriting, path);
  if (const ErrorNumber error = TakeHandle(channel, handle, mode, false, others); error != 0) return error;
  if (mode == kWriting && !exists) channel.createdPath = path;
  return 0;
}

// The failure of an open, naming what was to be opened.
Failure OpenFailure(ErrorNumber number, std::string_view name, const Site& site) {
  return {number, site, std::string(name), {}};
}

Failure Open(FileChannel& fresh, std::string_view name, Mode mode, OpenChannels others, const Site& site) {
  if (name.empty()) return OpenFailure(52, name, site);
  const Device* named = FindNamedDevice(name);
  // The name checks come before the channel checks; a device name has none.
  CanonicalName canonical = named == nullptr ? CanonicalPath(name, site) : CanonicalName();
  if (canonical.failure.number != 0) {
    canonical.failure.name = name;
    return canonical.failure;
  }
  if (const ErrorNumber error = Prepare(fresh, mode); error != 0) return OpenFailure(error, name, site);
  fresh.canonicalPath = canonical.path;
  const ErrorNumber error =
      named != nullptr ? OpenNamedDevice(fresh, *named, mode, others) : OpenFile(fresh, name, mode, others);
  if (error != 0) return OpenFailure(error, name, site);
  fresh.name = name;
  fresh.lineEnd = fresh.device->lineEnd;
  fresh.moreData = mode == kReading;
  fresh.mode = mode;
  return {};
}

// Standard input or output as a channel: used as it stands, in blocks (a
// terminal as the output written at each line end; another device as the
// output written as a pipe is), never closed or cut,
// the terminal's modes never changed. A terminal as the input is the
// keyboard's, refused; an output that is the file of an open channel too.
// One that was closed at start has no handle: the input fails at its first
// read, the output at once, each with 52.
Failure OpenStandard(FileChannel& fresh, Mode mode, OpenChannels others, const Site& site) {
  constexpr std::string_view kName = "-";
  if (const ErrorNumber error = Prepare(fresh, mode); error != 0) return OpenFailure(error, kName, site);
  fresh.name = kName;
  fresh.standardStream = true;
  fresh.bufferSize = kBlockSize;
  fresh.moreData = mode == kReading;
  fresh.handle = StandardHandle(mode == kReading ? STDIN_FILENO : STDOUT_FILENO);
  if (fresh.handle < 0) {
    if (mode == kWriting) return OpenFailure(52, kName, site);
    fresh.mode = mode;
    return {};
  }
  struct stat status {};
  if (const ErrorNumber error = CheckStatus(fresh, mode, others, status); error != 0)
    return OpenFailure(error, kName, site);
  if (mode == kReading && isatty(fresh.handle)) {
    Release(fresh);
    return OpenFailure(54, kName, site);
  }
  fresh.characterDevice = mode == kWriting && S_ISCHR(status.st_mode);
  fresh.linesOneByOne = fresh.characterDevice && isatty(fresh.handle);
  FollowKind(fresh, status, mode);
  if (mode == kWriting && fresh.hasIdentity) fresh.blockOffset = fresh.lineEndOffset = WriteOffset(fresh.handle, status);
  fresh.mode = mode;
  return {};
}

// A handle opened already as the channel, which owns it from now on (a
// refusal closes it): read from where it stands, or written from there as a
// new file is, nothing of it cut at the first flush.
Failure Adopt(FileChannel& fresh, int handle, std::string_view name, Mode mode, OpenChannels others,
              const Site& site) {
  if (const ErrorNumber error = Prepare(fresh, mode); error != 0) {
    close(handle);
    return OpenFailure(error, name, site);
  }
  if (const ErrorNumber error = TakeHandle(fresh, handle, mode, false, others); error != 0)
    return OpenFailure(error, name, site);
  struct stat status {};
  if (mode == kWriting && fresh.hasIdentity && fstat(handle, &status) == 0) {
    fresh.truncatePending = false;
    fresh.blockOffset = fresh.lineEndOffset = WriteOffset(handle, status);
  }
  fresh.name = name;
  fresh.lineEnd = fresh.device->lineEnd;
  fresh.moreData = mode == kReading;
  fresh.mode = mode;
  return {};
}

// Closes an open channel, a file's held bytes written first. At an end of the
// run (`ending`) a file whose old content is not cut yet is closed as it is,
// neither cut nor written, and any other is left holding whole lines only.
Failure Close(FileChannel& open, bool ending, const Site& site) {
  if (open.mode == kClosed) return {};
  if (open.mode == kWriting && !open.linesOneByOne) {
    const bool written = !ending ? FlushChannel(open, site) : open.truncatePending || WriteWholeLines(open, site);
    if (!written) return TakeFailure(open);
  }
  const int error = Release(open);
  if (error != 0) Fail(open, TransferError(open.characterDevice, error), site);
  if (!ending) open.createdPath.clear();
  return TakeFailure(open);
}

}  // namespace

Failure OpenForReading(FileChannel& reading, std::string_view name, const Site& site) {
  return Open(reading, name, kReading, {}, site);
}

Failure OpenForWriting(FileChannel& writing, std::string_view name, OpenChannels others, const Site& site) {
  return Open(writing, name, kWriting, others, site);
}

Failure AdoptForReading(FileChannel& reading, int handle, std::string_view name, const Site& site) {
  return Adopt(reading, handle, name, kReading, {}, site);
}

Failure AdoptForWriting(FileChannel& writing, int handle, std::string_view name, OpenChannels others,
                        const Site& site) {
  return Adopt(writing, handle, name, kWriting, others, site);
}

Failure OpenStandardInput(FileChannel& reading, const Site& site) { return OpenStandard(reading, kReading, {}, site); }

Failure OpenStandardOutput(FileChannel& writing, OpenChannels others, const Site& site) {
  return OpenStandard(writing, kWriting, others, site);
}

Failure CloseChannel(FileChannel& channel, const Site& site) { return Close(channel, false, site); }

Failure CloseAtEnd(FileChannel& channel, const Site& site) { return Close(channel, true, site); }

void RemoveIfEmptyNewFile(FileChannel& made) {
  if (made.mode != kClosed || made.createdPath.empty()) return;
  struct stat status {};
  if (stat(made.createdPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0 &&
      status.st_dev == made.fileDevice && status.st_ino == made.fileInode)
    unlink(made.createdPath.c_str());
  made.createdPath.clear();
}

}  // namespace kaldo
