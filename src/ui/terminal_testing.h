// For tests: a terminal that is only a sink.
#pragma once

#include "ui/output_buffer.h"

namespace kaldo {

// A UTF-8 terminal of columns x rows that shows nothing yet, its bytes going
// to sink; without a sink there is no terminal.
void OpenTerminalForTest(ByteSink sink, int columns, int rows);
// The terminal now has this size, as after a resize.
void ResizeTerminalForTest(int columns, int rows);

}  // namespace kaldo
