// The conversion run: the source read line by line (or in runs of plain
// lines), each line converted and written, the lines counted; and around it
// the conversion screen, the count shown, and "DONE." at the end.
#pragma once

#include <cstdint>

#include "app/run_channels.h"
#include "base/errors.h"
#include "convert/code_meanings.h"
#include "words/conversion_request.h"

namespace kaldo {

struct ConversionOutcome {
  std::uint64_t lines = 0;    // the lines converted, counted as the screen counts them
  Failure failure;            // where it stopped; none when both channels were closed whole
  MissingCharacters missing;  // the "?" written for what the destination lacks
};

// Opens the request's source on its channel: standard input, the handle
// given, or the file by its name, with the line ends the request asks for,
// refusing text that is not text where it asks so. For a source whose code
// is told from it before ConvertFile runs.
Failure OpenSource(const ConversionRequest& request, FileChannel& source);

// Converts the request's source into its destination on the channels given
// (the source open already where its code was told from it) and closes them;
// the handles that the request gives are the channels' from the start, and
// closed with them at a failure too.
// With `shown` the count is shown on row 7 line by line, and the screen
// brought up to date before a pipe or device may keep the run waiting; else
// no screen is touched, and conversions of other files on other channels
// may run at the same time. At a failure the channels are left as they
// stand, for the report that comes before they are closed (CloseAll).
ConversionOutcome ConvertFile(const ConversionRequest& request, RunChannels& channels, bool shown);

// The whole run on the console. A source code field "?" is told from the
// source's first bytes first.
[[noreturn]] void Convert(ConversionRequest request);

}  // namespace kaldo
