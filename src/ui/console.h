// The console: what the program prints, on the screen model of R rows by C
// columns that the terminal shows, or on the redirected output stream.
//
// Where text goes: PrintText, PrintNumber, PrintLinesAt, PutByte and LineEnd
// print on the display when standard output is the console, else on the
// stream; but while a typed line is echoed (EchoState::Typing) they print on
// the display when standard input is the console, and nowhere when it is not.
// WriteDirect, DirectLineEnd and Bell go by standard output alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace kaldo {

enum class EchoState { None, Typing, Accepting };
enum class CursorShape { Overwrite, Insert };

// Once, before anything is printed: which of standard input and output is the
// terminal, its size, the terminal modes for the whole run.
void OpenConsole();
// Instead of OpenConsole, for a filter, whose standard output holds its
// converted lines alone: the terminal is never opened or changed, and what
// is printed goes nowhere.
void OpenFilterConsole();
// For -q, after OpenConsole: the stream of screen records on a redirected
// standard output goes nowhere; the display is as always.
void SilenceStream();
// Whether a descriptor is the terminal that the console is drawn on.
bool IsConsoleTerminal(int fd);
// Whether what is printed shows: on the display, or on a stream not silenced.
bool ConsoleShowsText();
// Once, at every end: key line off, cursor shown with its start-up shape,
// terminal modes and scrolling region given back, all output flushed.
void RestoreConsole();

void ClearScreen();
// A place off the screen model is refused, as error 5 at site; the cursor
// stays.
Failure MoveCursor(int row, int column, const Site& site = Site::current());
void PrintText(std::string_view text, bool lineEnd);
void PrintNumber(std::int16_t value, bool lineEnd);
// The item that PrintNumber prints: a blank or "-", the digits, a blank.
std::string NumberItem(std::int16_t value);
// Lines, each ended by CR LF, each printed as MoveCursor(row, column) and
// PrintText(line, true) print it; MoveCursor's failure ends the printing.
Failure PrintLinesAt(int row, int column, std::string_view lines, const Site& site = Site::current());
void Bell();
void WriteDirect(std::string_view bytes);
void DirectLineEnd();

// Services for line input.
void PutByte(unsigned char byte);
void LineEnd();
void CursorLeft();
void ShowCursor(CursorShape shape);
void HideCursor();
void ToggleKeyLine();
// Set by line input: Typing while a typed line is echoed, Accepting while the
// accepted line is written out. Either way only CR is a control byte on the
// display; Typing also changes where text goes (see above).
void SetEchoState(EchoState state);

bool OutputIsConsole();
bool InputIsConsole();
int ScreenWidth();
int CursorColumn();

// Brings standard output and the display up to date; done before every wait
// for a key and at the end.
void FlushConsole();
// Brings the display up to date when a drawing is due, the clock read now:
// before a write to a pipe or device, which may keep the program waiting.
void DrawConsoleIfDue();
// Acts on the stops, continues and resizes recorded: the terminal given back
// and taken again, the window redrawn at its new size.
void FollowConsoleSignals();
// The display's descriptor while it owes a drawing that the terminal could
// not take yet (a wait for keys waits for it too); -1 otherwise.
int DisplayOwedDescriptor();

}  // namespace kaldo
