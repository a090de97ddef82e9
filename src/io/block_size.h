// How many bytes a channel moves per read or write, chosen once at open from
// what its handle is.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace kaldo {

// A block: every read of a file, pipe or socket asks for this much, every
// write to a file sends a full one (the last excepted). One system call costs
// more than converting a few hundred bytes, so blocks are large. A character
// device that is read, a terminal, and the ports and printers of the device
// table go a byte at a time instead.
inline constexpr std::size_t kBlockSize = 65536;

// What goes to a pipe, FIFO or socket, or to a character device written in
// blocks (/dev/null, a printer named by its path), is also written whenever a
// read of the source came back short, so that a pipeline fed line by line
// sees each line as soon as its source line came.
constexpr bool WritesOnShortRead(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

}  // namespace kaldo
