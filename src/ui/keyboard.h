// Keyboard input: the line editor behind ReadLineFromKeyboard, and PollKey.
//
// The key decoder and the editor are pure functions over plain structs, so
// that they can be driven without a terminal; keyboard.cpp reads the keys
// and carries out the editor's display changes through the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace kaldo {

// A line typed and ended with Enter, at most 255 bytes, without the Enter.
std::string ReadLineFromKeyboard(const Site& site = Site::current());

// A waiting key as 0, 1 or 2 bytes, without waiting and without echo.
std::string PollKey();

// For the key prompt of the end sequence and the break: forget every key
// typed and not yet read; wait for one key (returns also when the input is gone).
void DiscardTypedKeys();
void WaitForKey();

// A key: one with a byte, one without a byte named by its PC scan code
// (scan code 0: a key that the program ignores), or the end of the input.
struct Key {
  enum Kind : unsigned char { Byte, Scan, End };
  Kind kind = Byte;
  unsigned char code = 0;
};

// The PC scan codes of the keys without a byte that the program tells apart
// (Key::code of a Key::Scan). A range is named by its first and last key.
struct ScanCode {
  enum : unsigned char {
    Ignored = 0,
    Ctrl2 = 3,
    ShiftTab = 15,
    AltQ = 16, AltP = 25,  // Alt with the letters of the top row, Q to P
    AltA = 30, AltL = 38,  // middle row
    AltZ = 44, AltM = 50,  // bottom row
    F1 = 59, F10 = 68,
    Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
    Ins = 82, Del = 83,
    ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104, AltF10 = 113,
    CtrlPrtSc = 114, CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118,
    CtrlHome = 119,
    Alt1 = 120, Alt0 = 129, AltMinus = 130, AltEquals = 131,  // Alt with 1 to 9, 0, - and =
    CtrlPgUp = 132,
    F11 = 133, F12 = 134, ShiftF11 = 135, CtrlF11 = 137, AltF11 = 139, AltF12 = 140,
  };
};

// Decodes the first key of bytes read from the terminal. length is the
// number of bytes it takes; 0 while the bytes are the start of a sequence
// that may go on. With complete set (nothing more came in time) a key is
// always decoded. bytes is never empty.
struct DecodedKey {
  Key key;
  std::size_t length = 0;
};
DecodedKey DecodeKey(std::string_view bytes, bool complete);

// What a key does in the line editor.
enum class KeyAction {
  Ordinary,       // goes into the pending group
  Accept,
  Interrupt,
  Left,
  Right,
  WordLeft,
  WordRight,
  StartOfLine,
  EndOfLine,
  EraseToEnd,
  EraseLine,
  NoEffect,       // an editing function that only turns insert mode off
  DeleteLeft,
  Delete,
  Tab,
  ToggleInsert,
  ToggleKeyLine,
  Inert,          // the pending group is applied, nothing else happens
  Refused,        // the pending group is applied, then the bell
  Skipped,        // as if the key had not been pressed
};
KeyAction ClassifyKey(Key key);

inline constexpr std::size_t kMaxTypedLength = 255;
inline constexpr std::size_t kGroupSize = 16;

// One change on the display (or in the stream) that the editor asks for.
struct EditorOp {
  enum class Kind : unsigned char { Put, Left, Bell, ToggleKeyLine };
  Kind kind = Kind::Put;
  unsigned char byte = 0;
};

struct LineEditor {
  std::string line;           // never holds the byte 0
  std::size_t position = 0;   // edit position, 0 to line length
  bool insertMode = false;
  std::string group;          // ordinary characters not yet applied
  int width = 80;             // columns C of the screen
  int column = 1;             // display cursor column; C + 1 while a wrap is pending
  std::vector<EditorOp> ops;  // changes not yet carried out
};

enum class EditResult { Continue, Accept, Interrupt };

// An empty editor for a display of width columns with the cursor in column;
// a pending wrap is resolved so that typing starts at column 1 of the next row.
LineEditor StartEditor(int width, int column);

// Applies the pending group to the line: bell and group discarded when the
// line would grow beyond 255 bytes.
void ApplyGroup(LineEditor& editor);

// Handles one key (not Key::End). For Accept and Interrupt the pending group
// has been applied; finishing is left to AcceptLine and MoveToEnd.
EditResult HandleKey(LineEditor& editor, Key key);

// The edit position to the end of the line. toStream: the bytes go to the
// redirected stream, where only the bytes count, not the display cursor.
void MoveToEnd(LineEditor& editor, bool toStream);

// The output of an accepted line before its line end. On the display the
// cursor ends on the cell of the edit position; into the stream go the bytes
// from the edit position to the end, then the whole line.
void AcceptLine(LineEditor& editor, bool toStream);

}  // namespace kaldo
