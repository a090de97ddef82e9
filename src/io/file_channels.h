// Text file channels: the program makes them (the source, the destination, a
// table file) and hands them to each operation. Opening and closing them;
// their lines are read by line_reader.h and written by line_writer.h, both
// included here. Every operation hands its failure back, naming the channel
// and the place of the call; the caller decides how the run ends.
#pragma once

#include <string_view>

#include "base/errors.h"
#include "io/channel.h"
#include "io/line_reader.h"
#include "io/line_writer.h"

namespace kaldo {

// 55 for a channel that is open; for writing also for a file that is that of
// one of the `others` that is open (or standard output's).
Failure OpenForReading(FileChannel& reading, std::string_view name, const Site& site = Site::current());
Failure OpenForWriting(FileChannel& writing, std::string_view name, OpenChannels others,
                       const Site& site = Site::current());

// A handle opened already (a regular file or a pipe) as the channel, named
// `name` in reports; the channel owns it from the call on: its close closes
// the handle, and so does a refusal. A reading one is read from where the
// handle stands. A writing one is taken as a new file: written from where the
// handle stands, no old content cut, and not removed at a failure (its owner
// removes it); 55 where it is the file of one of the `others`.
Failure AdoptForReading(FileChannel& reading, int handle, std::string_view name, const Site& site = Site::current());
Failure AdoptForWriting(FileChannel& writing, int handle, std::string_view name, OpenChannels others,
                        const Site& site = Site::current());

// Standard input as a reading channel and standard output as a writing one,
// named "-" in reports: used where they stand (standard output written
// after what it holds, and cut only back to a whole line of its own after a
// failed write), never closed. Standard input that is a
// terminal is refused with 54 (the keyboard reads it); standard output that
// is the file of one of the `others` with 55. A terminal as standard output
// is written at each line end. Standard output closed at start is refused
// with 52, as a channel that is not open; standard input closed at start
// fails with 52 at its first read.
Failure OpenStandardInput(FileChannel& reading, const Site& site = Site::current());
Failure OpenStandardOutput(FileChannel& writing, OpenChannels others, const Site& site = Site::current());

// Closes the channel (nothing for one that is not open); a file opened for
// writing holds the bytes written to it from then on (an existing one is cut
// here if no block went out yet).
Failure CloseChannel(FileChannel& channel, const Site& site = Site::current());
// Closes the channel at the end of the program. A file opened for writing of
// which no block went out yet is closed neither cut nor written, so that a
// run that does not finish leaves it as it was (a new one empty); any other
// is left ending at its last whole line: the held bytes are written up to
// there, and a file that still ends inside a line is cut back. A finished
// run closes its destination with CloseChannel first.
Failure CloseAtEnd(FileChannel& channel, const Site& site = Site::current());

// After the close at a failure: a file that the open created and that still
// holds nothing is removed (one closed whole by CloseChannel stays).
void RemoveIfEmptyNewFile(FileChannel& made);

}  // namespace kaldo
