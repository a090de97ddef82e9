/*
 * Turns keys into edits of a line held in memory and queues the display steps that show them.
 * Ordinary bytes gather in a group; a key with another function has the group applied first, so it
 * acts on an up-to-date line and position. An edit changes the text first, then has the steps
 * worked out from the old length and cursor position. Queued puts and lefts also update the
 * tracked column, so wraps stay in step with the display.
 */
#include "ui/line_editor.h"

#include <algorithm>

namespace kaldo {

namespace {

void Put(LineEditor& e, unsigned char byte) {
  e.ops.push_back({EditorOp::Kind::Put, byte});
  // With a wrap pending (column 81 of 80) the byte lands on column 1 of the next row, which leaves
  // the cursor on column 2.
  e.column = e.column > e.width ? 2 : e.column + 1;
}

void Left(LineEditor& e) {
  e.ops.push_back({EditorOp::Kind::Left, 0});
  e.column = e.column <= 1 ? e.width : e.column - 1;
}

unsigned char ByteAt(const LineEditor& e, std::size_t index) {
  return index < e.line.size() ? static_cast<unsigned char>(e.line[index]) : ' ';
}

// A cursor left after the last column is put on column 1 of the next row.
void ResolvePendingWrap(LineEditor& e) {
  // The byte already under the edit position, or a blank at the end of the line, is written to
  // force the wrap, so no text changes.
  if (e.column <= e.width) return;
  Put(e, ByteAt(e, e.position));
  Left(e);
}

// The cursor moves from the cell of the edit position to that of target.
void MoveTo(LineEditor& e, std::size_t target) {
  for (; e.position > target; --e.position) Left(e);
  for (; e.position < target; ++e.position) Put(e, ByteAt(e, e.position));
  ResolvePendingWrap(e);
}

// After a change of the line from index from on: the cursor goes back from
// oldPosition to from, the rest of the line is written again, blanks cover
// what it lost, and the cursor goes back to the edit position.
void Redraw(LineEditor& e, std::size_t from, std::size_t oldLength, std::size_t oldPosition) {
  // Deleting left at position 2 of "abcd" gives one left, "cd", one blank, one left over the
  // blank, then two lefts to position 1.
  for (std::size_t i = oldPosition; i > from; --i) Left(e);
  for (std::size_t i = from; i < e.line.size(); ++i) Put(e, ByteAt(e, i));
  const std::size_t lost = oldLength > e.line.size() ? oldLength - e.line.size() : 0;
  for (std::size_t i = 0; i < lost; ++i) Put(e, ' ');
  for (std::size_t i = 0; i < lost; ++i) Left(e);
  for (std::size_t i = e.line.size(); i > e.position; --i) Left(e);
  ResolvePendingWrap(e);
}

void AddToGroup(LineEditor& e, unsigned char byte) {
  // A full group is applied before the 17th byte joins it, so a refusal for length discards at
  // most 16 bytes.
  if (e.group.size() >= kGroupSize) ApplyGroup(e);
  e.group.push_back(static_cast<char>(byte == 0 ? 254 : byte));
}

bool IsWordByte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Skips separators, then the word before them: in "ab, cd" position 4 leads to 0. Bytes from 128
// up count as separators.
std::size_t WordLeftOf(const LineEditor& e) {
  std::size_t p = e.position;
  while (p > 0 && !IsWordByte(ByteAt(e, p - 1))) --p;
  while (p > 0 && IsWordByte(ByteAt(e, p - 1))) --p;
  return p;
}

std::size_t WordRightOf(const LineEditor& e) {
  std::size_t p = e.position;
  while (p < e.line.size() && IsWordByte(ByteAt(e, p))) ++p;
  while (p < e.line.size() && !IsWordByte(ByteAt(e, p))) ++p;
  return p;
}

void RemoveAt(LineEditor& e, std::size_t index) {
  const std::size_t oldLength = e.line.size();
  const std::size_t oldPosition = e.position;
  e.line.erase(index, 1);
  e.position = index;
  Redraw(e, index, oldLength, oldPosition);
}

// The functions that act without turning insert mode off.
void DeleteLeft(LineEditor& e) {
  // At position 0 the first byte of the line is removed instead.
  if (e.position > 0)
    RemoveAt(e, e.position - 1);
  else if (!e.line.empty())
    RemoveAt(e, 0);
}

void Delete(LineEditor& e) {
  if (e.position < e.line.size()) RemoveAt(e, e.position);
}

void Tab(LineEditor& e) {
  // Position 5 gets 3 blanks, position 8 gets 8. Assigning overwrites the group, so it must have
  // been applied before.
  e.group.assign(8 - e.position % 8, ' ');
  ApplyGroup(e);
}

}  // namespace

LineEditor StartEditor(int width, int column) {
  LineEditor e;
  e.width = width;
  e.column = column;
  ResolvePendingWrap(e);
  return e;
}

void ApplyGroup(LineEditor& e) {
  if (e.group.empty()) return;
  const std::size_t p = e.position;
  const std::size_t n = e.group.size();
  const std::size_t oldLength = e.line.size();
  // Overwriting lengthens the line only past its end: 2 bytes at position 254 of 254 would make
  // 256, so the whole group is refused.
  const std::size_t newLength = e.insertMode ? oldLength + n : std::max(oldLength, p + n);
  if (newLength > kMaxTypedLength) {
    e.ops.push_back({EditorOp::Kind::Bell, 0});
  } else {
    if (e.insertMode)
      e.line.insert(p, e.group);
    else
      e.line.replace(p, n, e.group);
    e.position = p + n;
    Redraw(e, p, oldLength, p);
  }
  e.group.clear();
}

EditResult HandleKey(LineEditor& e, Key key) {
  const KeyAction action = ClassifyKey(key);
  if (action == KeyAction::Skipped) return EditResult::Continue;
  if (action == KeyAction::Ordinary) {
    AddToGroup(e, key.code);
    return EditResult::Continue;
  }
  // Must precede the mode changes below, so that bytes typed in insert mode are still inserted.
  ApplyGroup(e);
  switch (action) {
    case KeyAction::DeleteLeft: DeleteLeft(e); return EditResult::Continue;
    case KeyAction::Delete: Delete(e); return EditResult::Continue;
    case KeyAction::Tab: Tab(e); return EditResult::Continue;
    case KeyAction::ToggleInsert: e.insertMode = !e.insertMode; return EditResult::Continue;
    case KeyAction::ToggleKeyLine: e.ops.push_back({EditorOp::Kind::ToggleKeyLine, 0}); return EditResult::Continue;
    case KeyAction::Inert: return EditResult::Continue;
    case KeyAction::Refused: e.ops.push_back({EditorOp::Kind::Bell, 0}); return EditResult::Continue;
    default: break;
  }
  // Every other function turns insert mode off before it acts.
  e.insertMode = false;
  // Taken after the group is applied, since Redraw needs the length and position the display has
  // now.
  const std::size_t oldLength = e.line.size();
  const std::size_t oldPosition = e.position;
  switch (action) {
    case KeyAction::Accept: return EditResult::Accept;
    case KeyAction::Interrupt: return EditResult::Interrupt;
    case KeyAction::Left:
      if (e.position > 0) MoveTo(e, e.position - 1);
      break;
    case KeyAction::Right:
      if (e.position < e.line.size())
        MoveTo(e, e.position + 1);
      else
        AddToGroup(e, ' ');
      break;
    case KeyAction::WordLeft: MoveTo(e, WordLeftOf(e)); break;
    case KeyAction::WordRight: MoveTo(e, WordRightOf(e)); break;
    case KeyAction::StartOfLine: MoveTo(e, 0); break;
    case KeyAction::EndOfLine: MoveTo(e, e.line.size()); break;
    case KeyAction::EraseToEnd:
      e.line.resize(e.position);
      Redraw(e, e.position, oldLength, oldPosition);
      break;
    case KeyAction::EraseLine:
      e.line.clear();
      e.position = 0;
      Redraw(e, 0, oldLength, oldPosition);
      break;
    default: break;  // NoEffect
  }
  return EditResult::Continue;
}

void MoveToEnd(LineEditor& e, bool toStream) {
  if (!toStream) {
    MoveTo(e, e.line.size());
    return;
  }
  // No wrap is resolved here, as that would put an extra byte into the stream.
  for (; e.position < e.line.size(); ++e.position) Put(e, ByteAt(e, e.position));
}

void AcceptLine(LineEditor& e, bool toStream) {
  if (toStream) {
    MoveToEnd(e, true);
    for (const char c : e.line) Put(e, static_cast<unsigned char>(c));
    return;
  }
  // Saved because the first move changes the position.
  const std::size_t start = e.position;
  MoveTo(e, e.line.size());
  MoveTo(e, start);
}

}  // namespace kaldo
