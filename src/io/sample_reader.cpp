/*
 * Takes a sample of a source: its first bytes, up to kSampleSize, and for a longer regular file
 * short pieces spread evenly over the rest. ReadSample gathers both and hands a failure back as a
 * number in the sample; GuessedBytes then joins them into one string. UTF-8 characters cut at the
 * edges are trimmed, so that the joins add no broken ones.
 */
#include "io/sample_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errno_map.h"
#include "base/retry.h"
#include "io/block_io.h"
#include "base/standard_handles.h"
#include "names/file_names.h"

namespace kaldo {
namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes without a UTF-8 character cut at their end.
std::string_view WithoutCutEnd(std::string_view bytes) {
  // Looks back for the last lead byte: with E2 82 at the end, 82 is passed over, E2 announces 3
  // bytes where 2 stand, and both go.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (byte < 0x80) return bytes;
    if (IsContinuation(static_cast<char>(byte))) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return length > back ? bytes.substr(0, bytes.size() - back) : bytes;
  }
  return bytes;
}

}  // namespace

std::string SpreadPiecesOf(int handle, std::uint64_t fileSize) {
  const auto size = static_cast<std::size_t>(fileSize);
  std::string pieces;
  if (size <= kSampleSize) return pieces;
  // Rounded down, so that even the last piece starts inside the file; fewer than kSpreadPieces
  // bytes past the sample give stride 0 and no pieces.
  const std::size_t stride = (size - kSampleSize) / kSpreadPieces;
  std::string piece;
  for (std::size_t i = 0; i < kSpreadPieces && stride > 0; ++i) {
    piece.resize(std::min(stride, kSpreadPieceSize));
    const auto offset = static_cast<off_t>(kSampleSize + i * stride);
    const ssize_t got = RetryInterrupted([&] { return pread(handle, piece.data(), piece.size(), offset); });
    // A failed read or an early end keeps the pieces gathered so far.
    if (got <= 0) break;
    std::string_view whole(piece.data(), static_cast<std::size_t>(got));
    // A UTF-8 character has at most three bytes after its lead, so bytes in another encoding lose
    // no more than that.
    for (int skipped = 0; skipped < 3 && !whole.empty() && IsContinuation(whole.front()); ++skipped)
      whole.remove_prefix(1);
    (pieces += '\n') += WithoutCutEnd(whole);
  }
  return pieces;
}

Sample ReadSample(std::string_view name) {
  Sample sample;
  const bool standardInput = name == "-";
  int handle = StandardHandle(STDIN_FILENO);
  if (standardInput) {
    if (handle < 0)
      sample.error = 52;  // closed at start: as a channel that is not open
    else if (isatty(handle))
      sample.error = 54;
    if (sample.error != 0) return sample;
  } else {
    if (name.empty()) {
      sample.error = 52;
      return sample;
    }
    const std::string path = MatchSpelling(name);
    // O_NOCTTY keeps a terminal opened by name from becoming the controlling one.
    handle = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (handle < 0) {
      sample.error = OpenError(errno, false, path);
      return sample;
    }
  }
  struct stat status {};
  if (fstat(handle, &status) != 0) {
    sample.error = 57;
  } else if (S_ISDIR(status.st_mode)) {
    sample.error = 75;
  } else {
    sample.error = ReadUpTo(handle, S_ISCHR(status.st_mode), kSampleSize, sample.bytes);
    // Only a full sample can leave bytes unread.
    if (sample.error == 0 && S_ISREG(status.st_mode) && sample.bytes.size() == kSampleSize)
      sample.spread = SpreadPiecesOf(handle, static_cast<std::uint64_t>(status.st_size));
  }
  if (!standardInput) close(handle);
  return sample;
}

// A failure gives the same empty string as a file too short for pieces.
std::string SpreadPieces(std::string_view name) {
  const std::string path = MatchSpelling(name);
  const int handle = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (handle < 0) return {};
  struct stat status {};
  std::string pieces;
  if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode))
    pieces = SpreadPiecesOf(handle, static_cast<std::uint64_t>(status.st_size));
  close(handle);
  return pieces;
}

std::string GuessedBytes(std::string_view start, std::string_view spread) {
  // Without pieces nothing is joined on, and the start keeps even a cut last character.
  if (spread.empty()) return std::string(start);
  std::string bytes(WithoutCutEnd(start));
  return bytes += spread;
}

}  // namespace kaldo
