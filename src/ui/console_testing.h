// For tests: a console with no terminal behind it, and what it printed.
#pragma once

#include <string>

namespace kaldo {

// A console of width x height with the given console flags. There is a
// display when either flag is set; what would be drawn on it and what would
// go to standard output is kept in memory.
void OpenConsoleForTest(int width, int height, bool outputIsConsole, bool inputIsConsole);
// The row of the cursor in the screen model.
int CursorRow();
// The byte in a cell of the screen model.
unsigned char CellAt(int row, int column);
// The bytes written to standard output since the last call.
std::string TakeStreamBytes();
// The terminal's bytes (UTF-8) drawn since the last call, the display brought
// up to date first.
std::string TakeDisplayBytes();

}  // namespace kaldo
