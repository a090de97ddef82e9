// Standard input, output and error as the program found them at start.
#pragma once

namespace kaldo {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no channel takes one of them: the screen stream would go into it.
// Done first of all.
void OpenClosedStandardDescriptors();
// The descriptor to read standard input (0) or write standard output (1)
// through: -1 where it was closed at start, so that no byte is taken for read
// or written from /dev/null (every read or write fails, EBADF).
int StandardHandle(int descriptor);

}  // namespace kaldo
