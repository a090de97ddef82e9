// The screen model: R rows of C cells, one byte each, with the cursor. Rows 1
// to R - 1 are the text window, which scrolls; row R is the function-key line.
// It only keeps the cells and marks the rows that changed, for whoever draws
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace kaldo {

inline constexpr int kMaxSide = 255;

struct ScreenModel {
  int width = 80;         // C
  int height = 25;        // R
  int windowBottom = 24;  // R - 1
  int cursorRow = 1;
  int cursorColumn = 1;   // C + 1: the last cell was written, a wrap is pending
  bool keyLine = false;
  // Bytes written directly follow one another from the cursor, which itself
  // stays; they continue from here until the cursor is moved.
  bool directAhead = false;
  int directRow = 1;
  int directColumn = 1;
  std::array<unsigned char, kMaxSide * kMaxSide> cells{};  // row by row, C cells each
  std::array<bool, kMaxSide + 1> rowChanged{};             // by row number
  bool cellsChanged = false;
  // Clearings and scrolls of the window so far: for a terminal that is given
  // the screen line by line.
  unsigned clears = 0;
  unsigned scrolls = 0;

  // Blank, width x height within the sides allowed, the cursor on row 1,
  // column 1, no row marked.
  void Reset(int newWidth, int newHeight);
  std::size_t At(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * width + column - 1);
  }
  unsigned char Cell(int row, int column) const { return cells[At(row, column)]; }

  // What goes at the cursor ends a run of direct bytes.
  // Printable bytes from the cursor on, wrapping after column C.
  void Print(const unsigned char* bytes, std::size_t count);
  // A control byte at the cursor: 8, 9, 10, 11, 12, 13 and 28 to 31. True
  // after a line advance or a clearing, the moments to look whether the
  // terminal is due for a drawing.
  bool Control(unsigned char byte);
  // Printable bytes at (row, column) of a row above the window's last that
  // end short of its last cell, then the line advance, which from there only
  // moves the cursor down: a printed line, for lines shown over one another.
  void PrintLineAt(int row, int column, const unsigned char* bytes, std::size_t count) {
    std::memcpy(&cells[At(row, column)], bytes, count);
    if (count > 0) Changed(row);
    cursorRow = row + 1;
    cursorColumn = 1;
    directAhead = false;
  }
  // Column 1 of the next row; on the window's last row the window scrolls,
  // and row R counts as R - 1.
  void LineAdvance();
  // The window blanked, row R drawn again, the cursor on row 1, column 1.
  void Clear();
  void ToggleKeyLine();
  // Whether the cursor may be put there: in the window, or on row R while it
  // does not show the key line.
  bool CanMoveTo(int row, int column) const;
  void MoveTo(int row, int column);
  // One cell back, to column C of the row above from column 1.
  void CursorLeft();

  // Direct bytes: from where the last ones stopped, or else from the cursor,
  // leaving the cursor where it is. LF advances their row, CR goes back to
  // column 1.
  void BeginDirect();
  void PrintDirect(const unsigned char* bytes, std::size_t count);
  void DirectControl(unsigned char byte);
  void EndDirect();
  // The cursor to column 1 of the row the direct bytes reached.
  void CursorToDirectRow();
  // The cursor to column 1 of the next row, without scrolling: where direct
  // bytes would go on that are not shown.
  void CursorDown();

 private:
  void Put(int& row, int& column, const unsigned char* bytes, std::size_t count);
  void AdvanceRow(int& row);
  void ScrollWindow();
  void DrawKeyLine();
  void Changed(int row) {
    rowChanged[static_cast<std::size_t>(row)] = true;
    cellsChanged = true;
  }
};

}  // namespace kaldo
