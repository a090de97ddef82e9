// The conversion run: the conversion screen, the source read line by line
// (or in runs of plain lines), each line converted and written, the count
// shown, and "DONE." at the end.
#pragma once

#include "words/conversion_request.h"

namespace kaldo {

// A source code field "?" is told from the source's first bytes first.
[[noreturn]] void Convert(ConversionRequest request);

}  // namespace kaldo
