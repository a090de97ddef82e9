// The channels of a run and the program's end: the end sequence closes every
// open channel of the run under way.
#pragma once

#include <array>
#include <span>

#include "base/errors.h"
#include "io/channel.h"

namespace kaldo {

// The channels of one conversion, each made once and opened as the run goes:
// in the order of their numbers in the reports, 1 the source, 2 the
// destination, 3 a table file.
struct RunChannels {
  RunChannels() = default;
  RunChannels(const RunChannels&) = delete;
  RunChannels& operator=(const RunChannels&) = delete;

  FileChannel source;
  FileChannel destination;
  FileChannel table;
  std::array<FileChannel*, 3> all{&source, &destination, &table};
};

// The channels that the end of the program closes from now on; kept by the
// caller while the program runs.
void CloseAtTheEnd(std::span<FileChannel* const> channels);

// Closes every open channel of them, in their order, each as the end of the
// program closes it (CloseAtEnd). A failure is reported, and the end that
// it starts closes the channels still open.
void CloseAll(const Site& site = Site::current());

// After the close at a failure: each file that an open created and that
// still holds nothing is removed (one closed whole stays).
void RemoveEmptyNewFiles();

}  // namespace kaldo
