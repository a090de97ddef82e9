#include "io/file_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/ending.h"
#include "base/errno_map.h"
#include "base/retry.h"
#include "io/channel.h"
#include "names/file_names.h"
#include "ui/console.h"

namespace kaldo {
namespace {

// Which of the descriptors 0, 1 and 2 were closed when the program started.
std::array<bool, 3> gClosedAtStart{};

// Whether a regular file is that of an open channel.
bool IsOpenFile(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return false;
  for (const FileChannel* open : AllChannels())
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
// writing, as the file of an open channel (55).
struct stat CheckedStatus(FileChannel& channel, Mode mode, const Site& site) {
  struct stat status {};
  if (fstat(channel.handle, &status) != 0) Fail(channel, 57, site);
  if (S_ISDIR(status.st_mode)) Fail(channel, 75, site);
  if (mode == kWriting && IsOpenFile(status)) Fail(channel, 55, site);
  return status;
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
void TakeHandle(FileChannel& channel, int handle, Mode mode, bool named, const Site& site) {
  channel.handle = handle;
  channel.ownsHandle = true;
  const struct stat status = CheckedStatus(channel, mode, site);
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
}

void OpenNamedDevice(FileChannel& channel, const Device& named, Mode mode, const Site& site) {
  if (!named.present) FatalError(68, site);
  if (mode == kReading ? named.input == Input::kNone : named.output == Output::kNone) FatalError(54, site);
  if (named.path.size > 0) {
    const int handle = OpenHandle(named.path.bytes, mode == kReading ? O_RDONLY : O_WRONLY);
    if (handle < 0) FatalError(errno == ENOENT ? 68 : OpenError(errno, mode == kWriting, named.path.bytes), site);
    TakeHandle(channel, handle, mode, true, site);
  } else if (named.input == Input::kKeyboard) {
    // Standard input, a byte at a time, so that nothing is read ahead.
    channel.handle = STDIN_FILENO;
    channel.characterDevice = true;
    channel.bufferSize = 1;
  }
  channel.device = &named;
}

void OpenFile(FileChannel& channel, std::string_view name, Mode mode, const Site& site) {
  if (mode == kWriting)
    for (const FileChannel* open : AllChannels())
      if (open != nullptr && open->mode != kClosed && open->canonicalPath == channel.canonicalPath)
        FatalError(55, site);
  const std::string path = mode == kWriting ? DestinationSpelling(name) : MatchSpelling(name);
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  if (mode == kWriting && exists) {
    if (S_ISDIR(status.st_mode)) FatalError(75, site);
    if (IsOpenFile(status) || IsStandardOutput(status)) FatalError(55, site);
  }
  // Opening a FIFO waits for its other end: the screen is shown first.
  if (exists && S_ISFIFO(status.st_mode)) FlushConsole();
  const int handle = OpenHandle(path, mode == kReading ? O_RDONLY : O_WRONLY | O_CREAT);
  if (handle < 0) FatalError(OpenError(errno, mode == kWriting, path), site);
  TakeHandle(channel, handle, mode, false, site);
  if (mode == kWriting && !exists) channel.createdPath = path;
}

void Open(std::string_view name, int channel, Mode mode, const Site& site) {
  const NamedInReports inReports(name);
  if (name.empty()) FatalError(52, site);
  const Device* named = FindNamedDevice(name);
  // The name checks come before the channel checks; a device name has none.
  const CanonicalName canonical = named == nullptr ? CanonicalPath(name, site) : CanonicalName();
  EndIfFailed(canonical.failure);
  FileChannel& fresh = FreeChannel(channel, mode, site);
  if (named != nullptr) {
    OpenNamedDevice(fresh, *named, mode, site);
  } else {
    fresh.canonicalPath = canonical.path;
    OpenFile(fresh, name, mode, site);
  }
  fresh.name = name;
  fresh.lineEnd = fresh.device->lineEnd;
  fresh.moreData = mode == kReading;
  fresh.mode = mode;
}

// Standard input or output as a channel: used as it stands, in blocks (a
// terminal as the output written at each line end; another device as the
// output written as a pipe is), never closed or cut,
// the terminal's modes never changed. A terminal as the input is the
// keyboard's, refused; an output that is the file of an open channel too.
// One that was closed at start has no handle: the input fails at its first
// read, the output at once, each with 52.
void OpenStandard(int channel, Mode mode, const Site& site) {
  constexpr std::string_view kName = "-";
  const NamedInReports inReports(kName);
  FileChannel& fresh = FreeChannel(channel, mode, site);
  fresh.name = kName;
  fresh.standardStream = true;
  fresh.bufferSize = kBlockSize;
  fresh.moreData = mode == kReading;
  fresh.handle = StandardHandle(mode == kReading ? STDIN_FILENO : STDOUT_FILENO);
  if (fresh.handle < 0) {
    if (mode == kWriting) FatalError(52, site);
    fresh.mode = mode;
    return;
  }
  const struct stat status = CheckedStatus(fresh, mode, site);
  if (mode == kReading && isatty(fresh.handle)) Fail(fresh, 54, site);
  fresh.characterDevice = mode == kWriting && S_ISCHR(status.st_mode);
  fresh.linesOneByOne = fresh.characterDevice && isatty(fresh.handle);
  FollowKind(fresh, status, mode);
  if (mode == kWriting && fresh.hasIdentity) fresh.blockOffset = fresh.lineEndOffset = WriteOffset(fresh.handle, status);
  fresh.mode = mode;
}

// Closes an open channel, a file's held bytes written first. At an end of the
// run (`ending`) a file whose old content is not cut yet is closed as it is,
// neither cut nor written, and any other is left holding whole lines only.
void Close(FileChannel& open, bool ending, const Site& site) {
  const NamedInReports inReports(open.name);
  if (open.mode == kWriting && !open.linesOneByOne) {
    if (!ending) {
      FlushChannel(open, site);
    } else if (!open.truncatePending) {
      WriteWholeLines(open, site);
    }
  }
  const int error = Release(open);
  if (error != 0) FatalError(TransferError(open.characterDevice, error), site);
  if (!ending) open.createdPath.clear();
}

}  // namespace

void OpenClosedStandardDescriptors() {
  // open takes the lowest free number: the closed one, those below it being open.
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) < 0 && errno == EBADF) {
      gClosedAtStart[static_cast<std::size_t>(standard)] = true;
      open("/dev/null", O_RDWR);
    }
  }
}

int StandardHandle(int descriptor) {
  return gClosedAtStart[static_cast<std::size_t>(descriptor)] ? -1 : descriptor;
}

void OpenForReading(std::string_view name, int channel, const Site& site) { Open(name, channel, kReading, site); }

void OpenForWriting(std::string_view name, int channel, const Site& site) { Open(name, channel, kWriting, site); }

void OpenStandardInput(int channel, const Site& site) { OpenStandard(channel, kReading, site); }

void OpenStandardOutput(int channel, const Site& site) { OpenStandard(channel, kWriting, site); }

void CloseChannel(int channel, const Site& site) {
  if (channel < 1 || channel > kLastChannel) return;
  FileChannel* const open = AllChannels()[static_cast<std::size_t>(channel)];
  if (open != nullptr && open->mode != kClosed) Close(*open, false, site);
}

void CloseAll(const Site& site) {
  for (FileChannel* open : AllChannels())
    if (open != nullptr && open->mode != kClosed) Close(*open, true, site);
}

void RemoveEmptyNewFiles() {
  for (FileChannel* made : AllChannels()) {
    if (made == nullptr || made->mode != kClosed || made->createdPath.empty()) continue;
    struct stat status {};
    if (stat(made->createdPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0 &&
        status.st_dev == made->fileDevice && status.st_ino == made->fileInode)
      unlink(made->createdPath.c_str());
    made->createdPath.clear();
  }
}

}  // namespace kaldo
