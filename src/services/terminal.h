// The terminal the screen model is drawn on: the only place that writes to
// it. It keeps its own picture of what it shows and rewrites only the cells
// that differ from the model, at most about every 50 ms while the program is
// busy and whenever a drawing is asked for.
#pragma once

#include "services/screen_model.h"

namespace kaldo {

// What was found at start.
struct TerminalFound {
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  int width = 80;
  int height = 25;
};

// Once, before anything is drawn: which of standard input and output is the
// controlling terminal, its size, and the modes for the whole run (keys one
// by one, unechoed, Ctrl-C and Ctrl-S as plain keys; the program writes its
// own CR LF). Without either there is no terminal and nothing is drawn.
TerminalFound OpenTerminal();

// Brings the terminal up to date with the model, cursor included.
void DrawTerminal(ScreenModel& model);
// While the program is busy: draws when the model changed and the last
// drawing is old enough.
void DrawTerminalIfDue(ScreenModel& model);
// The bell, after everything before it is shown.
void RingBell(ScreenModel& model);

// The cursor, shown at the model's cursor (or where direct bytes go on) in
// one of these looks, or hidden.
enum class CursorLook { Underline, Block };
void ShowTerminalCursor(CursorLook look);
void HideTerminalCursor();

// Once, at the end: the cursor shown with its start-up look where the model
// has it, and the start-up modes given back.
void RestoreTerminal(ScreenModel& model);

}  // namespace kaldo
