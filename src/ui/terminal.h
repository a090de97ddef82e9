// The terminal the screen model is drawn on: the only place that writes to
// it. The terminal shows a window onto the model at its own current size; it
// keeps its own picture of what it shows and rewrites only the cells that
// differ from the model, at most about every 50 ms while the program is busy
// and whenever a drawing is asked for. Drawing never waits for a terminal
// that does not read: what it cannot take is drawn again later from the
// model. Only the last drawing, when the terminal is given back, waits.
//
// A terminal that cannot place its cursor (TERM=dumb, or no TERM) gets no
// escape sequence: it is given each finished row of the screen once, and
// the row being typed as far as the cursor; a row that may yet be written
// over (the line count) only once the program goes on below it, or ends.
// Its glyphs, like every terminal's, are in the locale's character set.
#pragma once

#include "ui/screen_model.h"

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
// Instead of OpenTerminal, for a filter: no terminal is looked for, opened
// or changed, and nothing is drawn.
void OpenNoTerminal();
// Whether the descriptor is the terminal drawn on.
bool IsDrawnTerminal(int fd);

// Brings the terminal up to date with the model, cursor included, as far as
// it takes the bytes now.
void DrawTerminal(ScreenModel& model);
// While the program is busy: draws when the model changed and the last
// drawing is old enough. Called once per printed line, it reads the clock
// at every 16th call only.
void DrawTerminalIfDue(ScreenModel& model);
// The same with the clock read at once: before a wait that may be long.
void DrawTerminalIfDueNow(ScreenModel& model);
// Before the screen is cleared: a terminal given the screen line by line
// gets the rest of the row it was being given.
void FinishTerminalLine(ScreenModel& model);
// The bell, after everything before it is shown.
void RingBell(ScreenModel& model);
// The terminal's descriptor while a drawing is owed that it could not take;
// -1 otherwise. A wait for keys also waits for it to take bytes again.
int TerminalOwedDescriptor();

// The cursor, shown at the model's cursor (or where direct bytes go on) in
// one of these looks, or hidden.
enum class CursorLook { Underline, Block };
void ShowTerminalCursor(CursorLook look);
void HideTerminalCursor();

// The stops, continues and resizes recorded: a stop gives the terminal back
// and stops; after it and after a continue the run's modes are set again;
// after either and a resize the window is drawn again whole.
void FollowTerminal(ScreenModel& model);

// Once, at the end: the start-up modes, the cursor shown with its start-up
// look, the last screen, and the cursor below everything written, in that
// order. Waits for the terminal to take it; after a signal at most about
// 100 ms.
void RestoreTerminal(ScreenModel& model);

}  // namespace kaldo
