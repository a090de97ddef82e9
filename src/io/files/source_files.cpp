/*
 * Opens source files and inspects or copies their bytes through plain handles, with failures
 * handed back as values that carry the error number, the place and a name. The sampling and the
 * text scan read by offset, so they leave the handle's position alone; the copy reads from that
 * position and moves it. The scan carries its line state from block to block, so a line or a
 * UTF-16 unit may straddle two reads. The longer loops report a pending ending signal in place of
 * the plain read or write error.
 */
#include "io/files/source_files.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include "base/errno_map.h"
#include "base/retry.h"
#include "io/block_size.h"

namespace kaldo {
namespace {

// How a file's bytes stand at the end of a block: inside a line of that
// many bytes or units, after a CR (an LF next ends no other line), after a
// 1Ah (only 1Ah and NUL may follow), an odd UTF-16 byte held.
struct ScanState {
  std::size_t lineLength = 0;
  bool afterCarriageReturn = false;
  bool afterEnd = false;
  bool oddByte = false;
  unsigned char heldByte = 0;
};

// Advances the state by one byte or UTF-16 unit; the two scanners below share it. The findings in
// `scan` are only ever set here, never cleared. With `longest` 3, "abc" and a line end pass, while
// the fourth character of "abcd" makes the length 4 and sets `tooLong`.
void ScanUnit(ScanState& state, unsigned unit, std::size_t longest, TextScan& scan) {
  if (state.afterEnd) {
    if (unit != 0x1A && unit != 0) scan.binary = true;
    return;
  }
  if (unit == 0x1A) {
    state.afterEnd = true;
  } else if (unit == '\n') {
    if (!state.afterCarriageReturn) state.lineLength = 0;
  } else if (unit == '\r') {
    state.lineLength = 0;
  } else if (unit == 0) {
    // NUL is text only in UTF-16, where its unit is dropped.
  } else if (++state.lineLength > longest) {
    scan.tooLong = true;
  }
  state.afterCarriageReturn = unit == '\r';
}

void ScanBytes(ScanState& state, std::string_view bytes, std::size_t longest, TextScan& scan) {
  for (const char byte : bytes) {
    const auto unit = static_cast<unsigned char>(byte);
    // A zero byte marks the content binary even after a 1Ah, where ScanUnit alone would accept it.
    if (unit == 0) scan.binary = true;
    ScanUnit(state, unit, longest, scan);
  }
}

// Little-endian units, or big-endian after FE FF; the byte order mark is
// no character of a line.
void ScanUnits(ScanState& state, std::string_view bytes, bool& bigEndian, bool& started, std::size_t longest,
               TextScan& scan) {
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    // The first byte of a pair waits in the state, not in a local, because a read may end between
    // the two.
    if (!state.oddByte) {
      state.heldByte = value;
      state.oddByte = true;
      continue;
    }
    state.oddByte = false;
    // Bytes 41 00 give 0x00 * 256 + 0x41 = 0x41. A leading FE FF, still read as little-endian,
    // gives 0xFFFE, which switches the order for the units that follow.
    const unsigned unit = bigEndian ? state.heldByte * 256u + value : value * 256u + state.heldByte;
    if (!started) {
      started = true;
      if (unit == 0xFFFE) bigEndian = true;
      if (unit == 0xFEFF || unit == 0xFFFE) continue;
    }
    ScanUnit(state, unit, longest, scan);
  }
}

}  // namespace

// On success the caller owns the handle and gets the status taken from it, so both describe the
// same file even if the path is renamed meanwhile. Without `followLink` a symbolic link as the
// last component makes the open fail.
Checked<OpenedFile> OpenSourceFile(const std::string& path, bool followLink) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
  Checked<OpenedFile> opened;
  opened.value.handle = RetryInterrupted([&] { return open(path.c_str(), flags); });
  if (opened.value.handle < 0) {
    opened.failure = {OpenError(errno, false, path), Site::current(), path};
    return opened;
  }
  if (fstat(opened.value.handle, &opened.value.status) != 0) {
    opened.failure = {TransferError(false, errno), Site::current(), path};
    // The failure above has taken errno already, before the close can change it; -1 leaves the
    // caller nothing to close.
    CloseHandle(std::exchange(opened.value.handle, -1));
  }
  return opened;
}

// Follows symbolic links; a path that cannot be looked at counts as no directory.
bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Checked<int> OpenNowhere() {
  const int handle = RetryInterrupted([] { return open("/dev/null", O_WRONLY | O_CLOEXEC); });
  if (handle < 0) return {-1, {OpenError(errno, true, "/dev/null"), Site::current(), "/dev/null"}};
  return {handle, {}};
}

// Accepts the -1 of a handle that was never opened or was given up.
void CloseHandle(int handle) {
  if (handle >= 0) close(handle);
}

Failure Rewind(int handle, std::string_view name) {
  if (lseek(handle, 0, SEEK_SET) == 0) return {};
  return {TransferError(false, errno), Site::current(), std::string(name)};
}

// Both handles share one file position, so a read or Rewind through either moves the other; each
// needs its own close.
Checked<int> DuplicateHandle(int handle, std::string_view name) {
  const int second = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (second < 0) return {-1, {OpenError(errno, false, std::string(name)), Site::current(), std::string(name)}};
  return {second, {}};
}

Sample ReadSampleOf(int handle, std::uint64_t size) {
  Sample sample;
  // The minimum is taken in 64 bits, before the cast can narrow a large size.
  sample.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampleSize)));
  std::size_t got = 0;
  while (got < sample.bytes.size()) {
    const ssize_t read = RetryInterrupted(
        [&] { return pread(handle, sample.bytes.data() + got, sample.bytes.size() - got, static_cast<off_t>(got)); });
    if (read < 0) {
      sample.error = EndingSignalPending() ? kEndingSignal : TransferError(false, errno);
      return sample;
    }
    // The file may have become shorter than `size`; the sample is then cut to what was read.
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  sample.bytes.resize(got);
  // Pieces from further on are taken only when the first sample came out full.
  if (got == kSampleSize) sample.spread = SpreadPiecesOf(handle, size);
  return sample;
}

Checked<TextScan> ScanText(int handle, bool utf16, std::size_t longest, std::string_view name) {
  Checked<TextScan> scan;
  const std::unique_ptr<char[]> block(new char[kBlockSize]);
  ScanState state;
  bool bigEndian = false, started = false;
  for (off_t offset = 0;;) {
    if (EndingSignalPending()) {
      scan.failure = {kEndingSignal, Site::current(), std::string(name)};
      return scan;
    }
    const ssize_t read = RetryInterrupted([&] { return pread(handle, block.get(), kBlockSize, offset); });
    if (read < 0) {
      scan.failure = {EndingSignalPending() ? kEndingSignal : TransferError(false, errno), Site::current(),
                      std::string(name)};
      return scan;
    }
    if (read == 0) break;
    const std::string_view bytes(block.get(), static_cast<std::size_t>(read));
    if (utf16)
      ScanUnits(state, bytes, bigEndian, started, longest, scan.value);
    else
      ScanBytes(state, bytes, longest, scan.value);
    // Binary content settles the result, so the rest goes unread; a line that is too long does not
    // stop the scan, since binary content may still follow.
    if (scan.value.binary) break;
    offset += read;
  }
  return scan;
}

// Writes `first`, then everything from the position of `from` to its end. `first` lets a caller
// pass on bytes it has already taken from the input; `name` serves only for reports.
Failure CopyBytes(int from, int to, std::string_view first, std::string_view name) {
  const std::unique_ptr<char[]> block(new char[kBlockSize]);
  std::string_view rest = first;
  for (;;) {
    while (!rest.empty()) {
      const ssize_t written = RetryInterrupted([&] { return write(to, rest.data(), rest.size()); });
      // Recorded before the check below, so that a reader that has gone away can be reported as an
      // ending signal.
      if (written < 0 && errno == EPIPE) gPendingSignal = SIGPIPE;
      // A write of 0 bytes is treated as a full disk, as trying again without progress could loop
      // forever.
      if (written <= 0) {
        const ErrorNumber number =
            EndingSignalPending() ? kEndingSignal : TransferError(false, written < 0 ? errno : ENOSPC);
        return {number, Site::current(), std::string(name)};
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    const ssize_t read = RetryInterrupted([&] { return ::read(from, block.get(), kBlockSize); });
    if (read < 0)
      return {EndingSignalPending() ? kEndingSignal : TransferError(false, errno), Site::current(), std::string(name)};
    if (read == 0) return {};
    rest = std::string_view(block.get(), static_cast<std::size_t>(read));
  }
}

// The status of the existing file, or one made up for a file yet to be created, with both times
// set to now in either case.
struct stat StatusForNewFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    status.st_mode = S_IFREG | (0666 & ~mask);
    status.st_uid = geteuid();
    status.st_gid = getegid();
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  status.st_atim = status.st_mtim = now;
  return status;
}

}  // namespace kaldo
