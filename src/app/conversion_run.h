// The conversion run: the conversion screen, the source read line by line
// (or in runs of plain lines), each line converted and written, the count
// shown, and "DONE." at the end.
#pragma once

#include "app/conversion_request.h"

namespace kaldo {

[[noreturn]] void Convert(const ConversionRequest& request);

}  // namespace kaldo
