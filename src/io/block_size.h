// How many bytes a channel moves per read or write, chosen once at open from
// what its handle is.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace kaldo {

// A file's block: every read asks for this much, every write sends a full one
// (the last of a file excepted).
inline constexpr std::size_t kBlockSize = 512;

// A character device goes a byte at a time; anything else in blocks.
constexpr std::size_t TransferSizeFor(mode_t mode) { return S_ISCHR(mode) ? 1 : kBlockSize; }

}  // namespace kaldo
