// The console: the screen model of R rows by C columns with its cursor, the
// redirected output stream, and drawing the model on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/fatal.h"

namespace kaldo {

enum class EchoState { None, Typing, Accepting };
enum class CursorShape { Overwrite, Insert };

// Once, before anything is printed: which of standard input and output is the
// terminal, its size, the terminal modes for the whole run.
void OpenConsole();
// Once, at every end: key line off, cursor shown with its start-up shape,
// terminal modes and scrolling region given back, all output flushed.
void RestoreConsole();

void ClearScreen();
void MoveCursor(int row, int column, const Site& site = Site::current());
void PrintText(std::string_view text, bool lineEnd);
void PrintNumber(std::int16_t value, bool lineEnd);
// Lines, each ended by CR LF, each printed as MoveCursor(row, column) and
// PrintText(line, true) print it.
void PrintLinesAt(int row, int column, std::string_view lines, const Site& site = Site::current());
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
void SetEchoState(EchoState state);

bool OutputIsConsole();
bool InputIsConsole();
int ScreenWidth();
int CursorRow();
int CursorColumn();

// Brings standard output and the display up to date; done before every wait
// for a key and at the end.
void FlushConsole();

// For tests: a console of width x height with the given console flags and no
// terminal behind it. There is a display when either flag is set; what would
// be drawn on it and what would go to standard output is kept in memory.
void OpenConsoleForTest(int width, int height, bool outputIsConsole, bool inputIsConsole);
// The byte in a cell of the screen model.
unsigned char CellAt(int row, int column);
// The bytes written to standard output since the last call.
std::string TakeStreamBytes();
// The terminal's bytes (UTF-8) drawn since the last call, the display brought
// up to date first.
std::string TakeDisplayBytes();

}  // namespace kaldo
