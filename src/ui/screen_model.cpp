#include "ui/screen_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kaldo {
namespace {

// Below these the tab rule could never reach its column and the text window
// would have no row.
constexpr int kMinWidth = 8;
constexpr int kMinHeight = 2;

}  // namespace

void ScreenModel::Reset(int newWidth, int newHeight) {
  width = std::clamp(newWidth, kMinWidth, kMaxSide);
  height = std::clamp(newHeight, kMinHeight, kMaxSide);
  windowBottom = height - 1;
  cursorRow = 1;
  cursorColumn = 1;
  keyLine = false;
  directAhead = false;
  directRow = 1;
  directColumn = 1;
  // Only the cells of this size are ever looked at; the rest stay untouched,
  // so that a start costs no more than the screen it has.
  std::fill_n(cells.begin(), width * height, ' ');
  std::fill(rowChanged.begin(), rowChanged.end(), false);
  cellsChanged = false;
}

void ScreenModel::ScrollWindow() {
  std::memmove(&cells[At(1, 1)], &cells[At(2, 1)], static_cast<std::size_t>((windowBottom - 1) * width));
  std::memset(&cells[At(windowBottom, 1)], ' ', static_cast<std::size_t>(width));
  for (int row = 1; row <= windowBottom; ++row) Changed(row);
  ++scrolls;
}

// The row part of a line advance: row R counts as R - 1, and a row on the
// window's last row scrolls the window instead of moving.
void ScreenModel::AdvanceRow(int& row) {
  if (row == height) row = height - 1;
  if (row == windowBottom)
    ScrollWindow();
  else
    ++row;
}

void ScreenModel::LineAdvance() {
  directAhead = false;
  cursorColumn = 1;
  AdvanceRow(cursorRow);
}

// Places printable bytes from (row, column) on, a row's worth at a time,
// wrapping to the next row after column C.
void ScreenModel::Put(int& row, int& column, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    if (column > width) {
      column = 1;
      AdvanceRow(row);
    }
    const std::size_t n = std::min(count, static_cast<std::size_t>(width + 1 - column));
    std::memcpy(&cells[At(row, column)], bytes, n);
    Changed(row);
    column += static_cast<int>(n);
    bytes += n;
    count -= n;
  }
}

void ScreenModel::Print(const unsigned char* bytes, std::size_t count) {
  directAhead = false;
  Put(cursorRow, cursorColumn, bytes, count);
}

void ScreenModel::DrawKeyLine() {
  unsigned char* row = &cells[At(height, 1)];
  std::memset(row, ' ', static_cast<std::size_t>(width));
  if (keyLine) {
    // Each key takes 8 cells: its number, then its blank label and a blank.
    for (int key = 1; key <= width / 8; ++key) {
      char digits[3];
      const char* end = std::to_chars(digits, digits + sizeof digits, key).ptr;
      std::memcpy(row + (key - 1) * 8, digits, static_cast<std::size_t>(end - digits));
    }
  }
  Changed(height);
}

void ScreenModel::ToggleKeyLine() {
  keyLine = !keyLine;
  DrawKeyLine();
}

void ScreenModel::Clear() {
  std::memset(cells.data(), ' ', static_cast<std::size_t>(windowBottom * width));
  for (int row = 1; row <= windowBottom; ++row) Changed(row);
  DrawKeyLine();
  cursorRow = 1;
  cursorColumn = 1;
  directAhead = false;
  ++clears;
}

bool ScreenModel::Control(unsigned char byte) {
  directAhead = false;
  const bool canMoveUp = cursorRow > 1 && cursorRow <= windowBottom;
  const bool canMoveDown = cursorRow < windowBottom;
  static constexpr unsigned char kBlank = ' ';
  switch (byte) {
    case 8:
      if (cursorColumn > 1) {
        --cursorColumn;
        cells[At(cursorRow, cursorColumn)] = ' ';
        Changed(cursorRow);
      }
      return false;
    case 9:
      do Put(cursorRow, cursorColumn, &kBlank, 1);
      while (cursorColumn % 8 != 1);
      return false;
    case 11:
      cursorRow = 1;
      cursorColumn = 1;
      return false;
    case 12:
      Clear();
      return true;
    case 28:
      if (cursorColumn < width) {
        ++cursorColumn;
      } else if (canMoveDown) {
        ++cursorRow;
        cursorColumn = 1;
      } else {
        cursorColumn = width;
      }
      return false;
    case 29:
      if (cursorColumn > 1) {
        --cursorColumn;
      } else if (canMoveUp) {
        --cursorRow;
        cursorColumn = width;
      }
      return false;
    case 30:
      if (canMoveUp) --cursorRow;
      return false;
    case 31:
      if (canMoveDown) ++cursorRow;
      return false;
    default:  // 10 and 13
      LineAdvance();
      return true;
  }
}

bool ScreenModel::CanMoveTo(int row, int column) const {
  if (row < 1 || row > kMaxSide || column < 1 || column > kMaxSide) return false;
  if (row > windowBottom && (row != height || keyLine)) return false;
  return column <= width;
}

void ScreenModel::MoveTo(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
  directAhead = false;
}

void ScreenModel::CursorLeft() {
  directAhead = false;
  if (cursorColumn > 1) {
    --cursorColumn;
  } else if (cursorRow > 1) {
    --cursorRow;
    cursorColumn = width;
  }
}

void ScreenModel::BeginDirect() {
  if (directAhead) return;
  directRow = cursorRow;
  directColumn = cursorColumn;
}

void ScreenModel::PrintDirect(const unsigned char* bytes, std::size_t count) {
  Put(directRow, directColumn, bytes, count);
}

void ScreenModel::DirectControl(unsigned char byte) {
  if (byte == '\n')
    AdvanceRow(directRow);
  else
    directColumn = 1;
}

void ScreenModel::EndDirect() { directAhead = directRow != cursorRow || directColumn != cursorColumn; }

void ScreenModel::CursorToDirectRow() {
  cursorRow = directRow;
  cursorColumn = 1;
  directAhead = false;
}

void ScreenModel::CursorDown() {
  if (cursorRow == height)
    cursorRow = height - 1;
  else if (cursorRow != windowBottom)
    ++cursorRow;
  cursorColumn = 1;
}

}  // namespace kaldo
