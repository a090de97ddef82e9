// For tests: a terminal that is only a sink.
#pragma once

#include "services/output_buffer.h"

namespace kaldo {

// A UTF-8 terminal that shows nothing yet, its bytes going to sink; without
// a sink there is no terminal.
void OpenTerminalForTest(ByteSink sink);

}  // namespace kaldo
