// The line editor as a state machine: keys in; line, edit position, insert
// mode, bells and display operations out.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ui/line_editor.h"

namespace {

using kaldo::EditorOp;
using kaldo::Key;
using kaldo::LineEditor;
using kaldo::ScanCode;

std::vector<Key> B(std::string_view bytes) {
  std::vector<Key> keys;
  for (const char c : bytes) keys.push_back({Key::Byte, static_cast<unsigned char>(c)});
  return keys;
}
std::vector<Key> S(unsigned char scan) { return {{Key::Scan, scan}}; }
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cells written by Put, and a cursor that moves as the console's does:
// column C + 1 is a pending wrap, Left from column 1 goes to the row above.
struct FakeDisplay {
  int width = 80;
  int startColumn = 1;
  int row = 0;
  int column = 1;
  std::vector<std::string> rows{std::string()};

  FakeDisplay(int w, int c) : width(w), startColumn(c), column(c) {}

  void Apply(const EditorOp& op) {
    if (op.kind == EditorOp::Kind::Put) {
      if (column > width) {
        ++row;
        column = 1;
      }
      if (row >= static_cast<int>(rows.size())) rows.resize(static_cast<std::size_t>(row) + 1);
      std::string& cells = rows[static_cast<std::size_t>(row)];
      if (cells.size() < static_cast<std::size_t>(width)) cells.resize(static_cast<std::size_t>(width), '.');
      cells[static_cast<std::size_t>(column - 1)] = static_cast<char>(op.byte);
      ++column;
    } else if (op.kind == EditorOp::Kind::Left) {
      if (column == 1) {
        --row;
        column = width;
      } else {
        --column;
      }
      ASSERT_GE(row, 0) << "the cursor went above the row where the input began";
    }
  }

  // The cells from where the input began, n of them ('.' never written).
  std::string Shown(std::size_t n) const {
    std::string text;
    int r = 0, c = startColumn > width ? width + 1 : startColumn;
    while (text.size() < n) {
      if (c > width) {
        ++r;
        c = 1;
      }
      const std::string& cells = r < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r)] : std::string();
      text.push_back(static_cast<std::size_t>(c - 1) < cells.size() ? cells[static_cast<std::size_t>(c - 1)] : '.');
      ++c;
    }
    return text;
  }

  // The cell of the cursor counted from the cell where the input began.
  int CursorCell() const {
    const int first = startColumn > width ? width : startColumn - 1;
    return row * width + column - 1 - first;
  }
};

struct Typed {
  LineEditor editor;
  kaldo::EditResult result = kaldo::EditResult::Continue;
  int bells = 0;
  int keyLineToggles = 0;
  std::vector<EditorOp> ops;  // every operation, in order
};

// Feeds keys as redirected input does (groups applied at 16 characters or at
// an editing key), or, with oneByOne, as keys typed at the terminal one at a
// time (the group applied before each further key). Stops at Accept or
// Interrupt.
Typed Feed(const std::vector<Key>& keys, bool oneByOne = false, int width = 80, int column = 1) {
  Typed t;
  t.editor = kaldo::StartEditor(width, column);
  auto take = [&t] {
    for (const EditorOp& op : t.editor.ops) {
      t.ops.push_back(op);
      if (op.kind == EditorOp::Kind::Bell) ++t.bells;
      if (op.kind == EditorOp::Kind::ToggleKeyLine) ++t.keyLineToggles;
    }
    t.editor.ops.clear();
  };
  take();
  for (const Key& key : keys) {
    if (oneByOne) kaldo::ApplyGroup(t.editor);
    t.result = kaldo::HandleKey(t.editor, key);
    take();
    if (t.result != kaldo::EditResult::Continue) break;
  }
  return t;
}

// Carries out the operations on a display of the given width and start column.
FakeDisplay Show(const std::vector<EditorOp>& ops, int width = 80, int column = 1) {
  FakeDisplay d(width, column);
  for (const EditorOp& op : ops) d.Apply(op);
  return d;
}

// Renders operations compactly: a Put as its byte, Left as '<', Bell as '!',
// the key line as '#'.
std::string Render(const std::vector<EditorOp>& ops) {
  std::string text;
  for (const EditorOp& op : ops) {
    switch (op.kind) {
      case EditorOp::Kind::Put: text.push_back(static_cast<char>(op.byte)); break;
      case EditorOp::Kind::Left: text.push_back('<'); break;
      case EditorOp::Kind::Bell: text.push_back('!'); break;
      case EditorOp::Kind::ToggleKeyLine: text.push_back('#'); break;
    }
  }
  return text;
}

using kaldo::EditResult;

struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string line;
  std::size_t position;
  int bells = 0;
};

// Each function once, through its byte and through its key without a byte.
TEST(LineEditor, FunctionsGiveLineAndEditPosition) {
  const std::vector<EditCase> cases = {
      {"plain line", B("abc\r"), "abc", 3},
      {"Enter at once", B("\r"), "", 0},
      {"Backspace at 0 removes the first byte", B("abc\x0b\x08\r"), "bc", 0},
      {"Backspace in the middle", B("abcd\x1d\x08\r"), "abd", 2},
      {"Backspace on an empty line", B("\x08\r"), "", 0},
      {"Right at the end adds a blank", B("ab\x1c\r"), "ab ", 3},
      {"Right inside the line moves", B("abc\x0b\x1c\x1cX\r"), "abX", 3},
      {"Right key", B("abc\x0b") + S(ScanCode::Right) + B("X\r"), "aXc", 2},
      {"Left at 0 does nothing", B("\x1d\x1d" "ab\r"), "ab", 2},
      {"Ins, X inserts; after Left, Y overwrites",
       B("abc") + S(ScanCode::Left) + S(ScanCode::Left) + S(ScanCode::Ins) + B("X") +
           S(ScanCode::Left) + B("Y\r"),
       "aYbc", 2},
      {"Ctrl-R inserts", B("abc\x0b\x12X\r"), "Xabc", 1},
      {"Esc empties the line", B("abc\x1b" "d\r"), "d", 1},
      {"Ctrl-U empties the line", B("abc\x15" "d\r"), "d", 1},
      {"Tab at 0", B("\t\r"), std::string(8, ' '), 8},
      {"Tab to the next multiple of 8", B("abc\t|\r"), "abc     |", 9},
      {"Tab inserts in insert mode and keeps it", B("ab\x0b\x12\tX\r"), "        Xab", 9},
      {"word left over blanks to the word start", B("one two  three\x02\r"), "one two  three", 9},
      {"word left twice", B("one two  three\x02\x02\r"), "one two  three", 4},
      {"word left to 0", B("one two  three\x02\x02\x02\x02\r"), "one two  three", 0},
      {"word left from inside a word", B("one two\x1d\x02\r"), "one two", 4},
      {"Ctrl-Left", B("one two") + S(ScanCode::CtrlLeft) + B("\r"), "one two", 4},
      {"word right to the next word", B("one, two\x0b\x06\r"), "one, two", 5},
      {"word right to the end", B("one, two\x0b\x06\x06\r"), "one, two", 8},
      {"Ctrl-Right", B("one, two\x0b") + S(ScanCode::CtrlRight) + B("\r"), "one, two", 5},
      {"Home", B("abc") + S(ScanCode::Home) + B("X\r"), "Xbc", 1},
      {"End", B("abc") + S(ScanCode::Home) + S(ScanCode::End) + B("d\r"), "abcd", 4},
      {"Ctrl-N", B("abc\x0b\x0e" "d\r"), "abcd", 4},
      {"Ctrl-E erases to the end", B("abcdef\x0b\x1c\x1c\x05\r"), "ab", 2},
      {"Ctrl-End erases to the end", B("abcdef\x0b\x1c") + S(ScanCode::CtrlEnd) + B("\r"), "a", 1},
      {"Del", B("abc") + S(ScanCode::Home) + S(ScanCode::Del) + B("\r"), "bc", 0},
      {"Del at the end does nothing", B("abc") + S(ScanCode::Del) + B("\r"), "abc", 3},
      {"Delete left keeps insert mode", B("abcd\x0b\x1c\x1c\x12\x08X\r"), "aXcd", 2},
      {"Ctrl-J turns insert mode off", B("abc\x0b\x12\nX\r"), "Xbc", 1},
      {"F1 keeps insert mode", B("abc\x0b\x12") + S(ScanCode::F1) + B("X\r"), "Xabc", 1},
      {"LF before the line has no effect", B("\nabc\r"), "abc", 3},
      {"refused keys ring", B("ab\x07\x0c\x1e\x1f") + S(ScanCode::Up) + B("\r"), "ab", 2, 5},
      {"byte 0 is taken as 254", B(std::string_view("a\0b\r", 4)), "a\xfe" "b", 3},
      {"byte 127 is an ordinary character", B("a\x7f\r"), "a\x7f", 2},
      {"bytes above 127 are ordinary", B("\xd0\x90\r"), "\xd0\x90", 2},
      {"a skipped key changes nothing", B("ab") + S(ScanCode::Ignored) + S(141) + B("c\r"), "abc", 3},
  };
  for (const EditCase& c : cases) {
    for (const bool oneByOne : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (oneByOne ? ", typed" : ", redirected"));
      const Typed t = Feed(c.keys, oneByOne);
      EXPECT_EQ(t.result, EditResult::Accept);
      EXPECT_EQ(t.editor.line, c.line);
      EXPECT_EQ(t.editor.position, c.position);
      EXPECT_EQ(t.bells, c.bells);
      EXPECT_FALSE(t.editor.insertMode);
    }
  }
}

TEST(LineEditor, InterruptAndKeyLine) {
  Typed t = Feed(B("ab\x14" "c\x14\r"));
  EXPECT_EQ(t.editor.line, "abc");
  EXPECT_EQ(t.keyLineToggles, 2);

  t = Feed(B("ab\x12\x03" "cd"));
  EXPECT_EQ(t.result, EditResult::Interrupt);
  EXPECT_EQ(t.editor.line, "ab");  // the pending group was applied first
  EXPECT_FALSE(t.editor.insertMode);

  t = Feed(S(ScanCode::F1) + B("ab\x1d\x1d\x12"));
  EXPECT_TRUE(t.editor.insertMode);
  EXPECT_EQ(t.keyLineToggles, 0);
}

TEST(LineEditor, LineFeedAloneNeverAccepts) {
  const Typed t = Feed(B("ab\ncd\nef\n"));
  EXPECT_EQ(t.result, EditResult::Continue);
  EXPECT_EQ(t.editor.line + t.editor.group, "abcdef");
}

TEST(LineEditor, RedirectedGroupsOfSixteen) {
  Typed t = Feed(B(std::string(16, 'a')));
  EXPECT_EQ(t.editor.line, "");
  EXPECT_EQ(t.editor.group.size(), 16u);
  t = Feed(B(std::string(17, 'a')));
  EXPECT_EQ(t.editor.line.size(), 16u);
  EXPECT_EQ(t.editor.group, "a");
}

// Bytes 1 to 240 are taken in groups of 16, the groups 241-256, 257-272 and
// 273-288 ring and are lost, 289-300 are taken at the 13.
TEST(LineEditor, RedirectedLineOf300Bytes) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  const Typed t = Feed(B(bytes + "\r"));
  EXPECT_EQ(t.bells, 3);
  EXPECT_EQ(t.editor.line, bytes.substr(0, 240) + bytes.substr(288));
  EXPECT_EQ(t.editor.line.size(), 252u);
}

TEST(LineEditor, LimitOf255Bytes) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::size_t length;
    int bells;
  };
  const std::string full(255, 'x');
  const std::vector<Case> cases = {
      {"256 typed characters", B(std::string(256, 'x') + "\r"), 255, 1},
      {"260 typed characters", B(std::string(260, 'x') + "\r"), 255, 5},
      {"overwrite in a full line", B(full) + S(ScanCode::Home) + B("yy\r"), 255, 0},
      {"insert in a full line", B(full) + S(ScanCode::Home) + S(ScanCode::Ins) + B("y\r"), 255, 1},
      {"Right at the end of a full line", B(full) + S(ScanCode::Right) + B("\r"), 255, 1},
      {"Tab past the limit", B(std::string(250, 'x') + "\t\r"), 250, 1},
      {"Tab to 248, then past the limit", B(std::string(247, 'x') + "\t\t\r"), 248, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Typed t = Feed(c.keys, true);
    EXPECT_EQ(t.editor.line.size(), c.length);
    EXPECT_EQ(t.bells, c.bells);
  }
  // Overwriting two bytes at the start keeps the length and changes them.
  EXPECT_EQ(Feed(B(full) + S(ScanCode::Home) + B("yy\r"), true).editor.line, "yy" + full.substr(2));
}

// The display changes only where the line changed.
TEST(LineEditor, DisplayOperations) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string ops;
  };
  const std::vector<Case> cases = {
      {"typing at the end", B("abc"), "abc"},
      {"moving left", B("abc\x1d\x1d"), "abc<<"},
      {"moving right writes the byte again", B("abc\x0b\x1c"), "abc<<<a"},
      {"Backspace in the middle", B("abcd\x1d\x1d\x08"), "abcd<<" "<cd <<<"},
      {"Esc blanks the shown text", B("abc\x1b"), "abc<<<   <<<"},
      {"erase to end", B("abcd\x0b\x1c\x05"), "abcd<<<<a   <<<"},
      {"overwrite writes the rest of the line", B("abcd\x0bX"), "abcd<<<<Xbcd<<<"},
      {"insert", B("ac\x1d\x12" "b"), "ac<bc<"},
      {"a refused key", B("a\x07"), "a!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Typed t = Feed(c.keys, true);
    kaldo::ApplyGroup(t.editor);
    EXPECT_EQ(Render(t.ops) + Render(t.editor.ops), c.ops);
  }
}

TEST(LineEditor, PendingWrap) {
  // A pending wrap at the start: a blank, then back, so typing starts on the next row.
  LineEditor e = kaldo::StartEditor(10, 11);
  EXPECT_EQ(Render(e.ops), " <");
  EXPECT_EQ(e.column, 1);

  // A line that ends exactly in column C leaves the cursor on column 1 of the next row.
  Typed t = Feed(B("0123456789"), true, 10, 1);
  kaldo::ApplyGroup(t.editor);
  EXPECT_EQ(Render(t.editor.ops), "9 <");
  EXPECT_EQ(t.editor.column, 1);

  // Moving right onto the first cell of the next row: the byte there is written too.
  t = Feed(B("abcdef\x0b\x1c\x1c\x1c\x1c"), true, 4, 1);
  EXPECT_EQ(t.editor.column, 1);
  EXPECT_EQ(Render(t.ops).substr(Render(t.ops).size() - 2), "e<");
}

// After every key the display shows the line from the cell where the input
// began, blanks after it, and the cursor on the cell of the edit position.
void ExpectDisplayMatches(const Typed& t, int width, int column, std::size_t longest) {
  const FakeDisplay d = Show(t.ops, width, column);
  const std::string& line = t.editor.line;
  const std::string shown = d.Shown(longest);
  EXPECT_EQ(shown.substr(0, line.size()), line);
  EXPECT_EQ(shown.find_first_not_of(" .", line.size()), std::string::npos) << shown;
  EXPECT_EQ(d.CursorCell(), static_cast<int>(t.editor.position));
  EXPECT_LE(d.column, width);
  EXPECT_EQ(t.editor.column, d.column);
}

TEST(LineEditor, DisplayFollowsTheLineAcrossRows) {
  const std::vector<std::vector<Key>> sequences = {
      B("abcdefghijklmnop"),
      B("abcdefghijklmnop\x0b\x06\x1c\x1c\x12XYZ"),
      B("abcdefghijklmnop\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x08\x08\x08"),
      B("one two three four\x02\x02\x05"),
      B("abcdefg\t\tx\x1b" "q"),
      B("abcdefghijkl") + S(ScanCode::Home) + S(ScanCode::Del) + S(ScanCode::Del) +
          S(ScanCode::End) + B("\x1c\x1c"),
  };
  for (const int width : {1, 4, 7, 80}) {
    for (const int column : {1, 3, width + 1}) {
      for (const auto& keys : sequences) {
        SCOPED_TRACE("width " + std::to_string(width) + ", column " + std::to_string(column));
        Typed t = Feed(keys, true, width, column);
        kaldo::ApplyGroup(t.editor);
        t.ops.insert(t.ops.end(), t.editor.ops.begin(), t.editor.ops.end());
        ExpectDisplayMatches(t, width, column, 40);
      }
    }
  }
}

TEST(LineEditor, Accept) {
  // To the display: on to the end and back to the cell of the edit position.
  Typed t = Feed(B("abc\x1d\x1d\r"));
  ASSERT_EQ(t.editor.position, 1u);
  LineEditor e = t.editor;
  kaldo::AcceptLine(e, false);
  EXPECT_EQ(Render(e.ops), "bc<<");
  // Into the stream: the bytes from the edit position to the end, then the whole line.
  e = t.editor;
  kaldo::AcceptLine(e, true);
  EXPECT_EQ(Render(e.ops), "bcabc");
  // In the usual case, Enter at the end: the line alone, nothing on the display.
  t = Feed(B("abc\r"));
  e = t.editor;
  kaldo::AcceptLine(e, true);
  EXPECT_EQ(Render(e.ops), "abc");
  e = t.editor;
  kaldo::AcceptLine(e, false);
  EXPECT_EQ(Render(e.ops), "");

  // A line over two rows accepted on its first row: the cursor stays there.
  t = Feed(B("abcdefghijklmno") + S(ScanCode::Home) + B("\r"), true, 10, 1);
  kaldo::AcceptLine(t.editor, false);
  t.ops.insert(t.ops.end(), t.editor.ops.begin(), t.editor.ops.end());
  const FakeDisplay d = Show(t.ops, 10, 1);
  EXPECT_EQ(d.row, 0);
  EXPECT_EQ(d.column, 1);
  EXPECT_EQ(d.Shown(15), "abcdefghijklmno");
}

TEST(LineEditor, MoveToEnd) {
  const Typed t = Feed(B("abcd\x1d\x1d\x1d"), false, 4, 1);
  LineEditor e = t.editor;
  kaldo::MoveToEnd(e, true);
  EXPECT_EQ(Render(e.ops), "bcd");
  EXPECT_EQ(e.position, 4u);
  e = t.editor;
  kaldo::MoveToEnd(e, false);
  EXPECT_EQ(Render(e.ops), "bcd <");  // the line ends in column C: on to the next row
  EXPECT_EQ(e.column, 1);
}

// Random bytes as a terminal sends them, in random pieces, through the
// decoder and the editor: every key decodes, the line never passes 255 bytes
// and the display always shows it.
TEST(LineEditorFuzz, RandomTerminalInput) {
  std::mt19937 random(20240611);
  const std::vector<std::string> pieces = {"\x1b", "\x1b[", "\x1bO", "[", "O", "1", "5", ";", "~",
                                           "A", "D", "H", "\x1b[1;5C", "\x1b[3~", "\x1b[2~", "\x1b[?",
                                           "\r", "\t", "\x7f", std::string(1, '\0'), "\x03"};
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int run = 0; run < 200; ++run) {
    std::string bytes;
    const std::size_t size = 1 + pick(1500);
    while (bytes.size() < size) {
      const std::size_t kind = pick(10);
      if (kind < 4)
        bytes.push_back(static_cast<char>(' ' + pick(95)));
      else if (kind < 6)
        bytes.push_back(static_cast<char>(pick(32)));
      else if (kind < 7)
        bytes.push_back(static_cast<char>(128 + pick(128)));
      else
        bytes += pieces[pick(pieces.size())];
    }
    const int width = pick(3) == 0 ? 80 : 1 + static_cast<int>(pick(12));
    const int column = 1 + static_cast<int>(pick(static_cast<std::size_t>(width) + 1));
    const bool oneByOne = pick(2) == 0;
    SCOPED_TRACE("run " + std::to_string(run));

    int start = column;
    Typed t;
    t.editor = kaldo::StartEditor(width, start);
    t.ops = t.editor.ops;
    t.editor.ops.clear();
    std::size_t longest = 0;
    std::string buffer;
    std::size_t next = 0;
    while (next < bytes.size() || !buffer.empty()) {
      if (buffer.empty() || pick(3) == 0) {
        const std::size_t n = std::min(bytes.size() - next, 1 + pick(8));
        buffer += bytes.substr(next, n);
        next += n;
      }
      if (buffer.empty()) break;
      const bool complete = next == bytes.size() || pick(4) == 0;
      const kaldo::DecodedKey decoded = kaldo::DecodeKey(buffer, complete);
      ASSERT_LE(decoded.length, buffer.size());
      if (complete) {
        ASSERT_GE(decoded.length, 1u);
      }
      if (decoded.length == 0) continue;
      buffer.erase(0, decoded.length);

      if (oneByOne) kaldo::ApplyGroup(t.editor);
      const EditResult result = kaldo::HandleKey(t.editor, decoded.key);
      t.ops.insert(t.ops.end(), t.editor.ops.begin(), t.editor.ops.end());
      t.editor.ops.clear();
      const std::string& line = t.editor.line;
      ASSERT_LE(line.size(), kaldo::kMaxTypedLength);
      ASSERT_LE(t.editor.position, line.size());
      ASSERT_LE(t.editor.group.size(), kaldo::kGroupSize);
      ASSERT_EQ(line.find('\0'), std::string::npos);
      longest = std::max(longest, line.size());
      if (oneByOne || t.editor.group.empty()) {
        ExpectDisplayMatches(t, width, start, longest + 2);
        if (testing::Test::HasFailure()) return;
      }
      if (result != EditResult::Continue) {
        start = 1;
        t = Typed();
        t.editor = kaldo::StartEditor(width, start);
        longest = 0;
        t.ops = t.editor.ops;
        t.editor.ops.clear();
      }
    }
  }
}

}  // namespace
