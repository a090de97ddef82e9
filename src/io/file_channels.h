// Numbered text file channels: 1 source, 2 destination, 3 table file.
// Opening and closing them; their lines are read by line_reader.h and
// written by line_writer.h, both included here. Every failure is fatal.
#pragma once

#include <string_view>

#include "base/errors.h"
#include "io/line_reader.h"
#include "io/line_writer.h"

namespace kaldo {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no channel takes one of them: the screen stream would go into it.
// Done first of all.
void OpenClosedStandardDescriptors();
// The descriptor to read standard input (0) or write standard output (1)
// through: -1 where it was closed at start, so that no byte is taken for read
// or written from /dev/null (every read or write fails, EBADF).
int StandardHandle(int descriptor);

void OpenForReading(std::string_view name, int channel, const Site& site = Site::current());
void OpenForWriting(std::string_view name, int channel, const Site& site = Site::current());

// Standard input as a reading channel and standard output as a writing one,
// named "-" in reports: used where they stand (standard output written
// after what it holds, and cut only back to a whole line of its own after a
// failed write), never closed. Standard input that is a
// terminal is refused with 54 (the keyboard reads it); standard output that
// is the file of an open channel with 55. A terminal as standard output is
// written at each line end. Standard output closed at start is refused with
// 52, as a channel that is not open; standard input closed at start fails
// with 52 at its first read.
void OpenStandardInput(int channel, const Site& site = Site::current());
void OpenStandardOutput(int channel, const Site& site = Site::current());

// Closes the channel; a file opened for writing holds the bytes written to
// it from then on (an existing one is cut here if no block went out yet).
void CloseChannel(int channel, const Site& site = Site::current());
// Closes every open channel at the end of the program. A file opened for
// writing of which no block went out yet is closed neither cut nor written,
// so that a run that does not finish leaves it as it was (a new one empty);
// any other is left ending at its last whole line: the held bytes are
// written up to there, and a file that still ends inside a line is cut back.
// A finished run closes its destination with CloseChannel first.
void CloseAll(const Site& site = Site::current());

// After CloseAll at a failure: each file that an open created and that
// still holds nothing is removed (one closed whole by CloseChannel stays).
void RemoveEmptyNewFiles();

}  // namespace kaldo
