// Keys: the xterm/VT220 sequences of a terminal in raw mode decoded into the
// keys of the PC keyboard, and what each key does in the line editor. Pure
// functions, driven without a terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace kaldo {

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

}  // namespace kaldo
