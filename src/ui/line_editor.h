// The line editor behind ReadLineFromKeyboard, as a state machine over a
// plain struct: keys in; the line, the edit position, insert mode and the
// display changes asked for out. keyboard.cpp carries the changes out
// through the console.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/key_decoder.h"

namespace kaldo {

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
