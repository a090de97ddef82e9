// The bytes of a file or of standard input, read to tell their code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace kaldo {

// How much of the start of a file the code guess looks at.
inline constexpr std::size_t kSampleSize = std::size_t{1} << 20;
// Of a regular file longer than that, the guess also looks at this many
// pieces of this size spread evenly over the rest (1 MiB more in all).
inline constexpr std::size_t kSpreadPieces = 16;
inline constexpr std::size_t kSpreadPieceSize = std::size_t{64} << 10;

// The first kSampleSize bytes of the file (all of a shorter one; of a pipe
// what comes until then or its end), of a longer regular file also the
// spread pieces (SpreadPieces), or the error number that reading it met
// (kEndingSignal where a pending signal stopped it). "-" is standard input,
// refused with 54 when it is a terminal, 52 when it was closed at start.
struct Sample {
  std::string bytes;
  std::string spread;
  ErrorNumber error = 0;
};
Sample ReadSample(std::string_view name);

// The spread pieces of the regular file of that name (as the file system
// gets it) where it is longer than kSampleSize, each after an LF and cut to
// whole UTF-8 characters; none for any other file, or one that cannot be
// read again (its reader meets the error itself).
std::string SpreadPieces(std::string_view name);
// The same of an open regular file of that size, read through pread.
std::string SpreadPiecesOf(int handle, std::uint64_t fileSize);

// What the guess weighs of a sample: its start and its spread pieces, the
// start without a UTF-8 character cut at its end where pieces follow (well
// formed UTF-8 stays well-formed).
std::string GuessedBytes(std::string_view start, std::string_view spread);

}  // namespace kaldo
