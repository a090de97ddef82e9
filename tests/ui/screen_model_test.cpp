// The screen model on its own: cells, cursor, pending wrap, the window and its
// scrolling, the key line and the control bytes.
#include "ui/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/cursor.h"

namespace kaldo {
namespace {


// Drives one screen model through text, line advances, cursor moves and control bytes, and
// compares the cells and cursor it ends with. Each test calls Open before it uses the shared
// model, since size and starting state come from Reset, then reads the result back with RowText
// and Here. Rows and columns count from 1. The last row, R, lies outside the scrolling window:
// with 25 rows, rows 1 to 24 scroll and row 25 stays. A cursor column one past the width stands
// for a wrap that is still pending.
class ScreenModelTest : public testing::Test {
 protected:
  // Tests call this again inside their loops, so a case relies on Reset dropping the text, cursor
  // and key line left by the case before it.
  void Open(int width = 80, int height = 25) { model_.Reset(width, height); }
  void Print(std::string_view text) {
    model_.Print(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  void PrintLine(std::string_view text) {
    Print(text);
    model_.LineAdvance();
  }
  // The cells of a row, trailing blanks removed.
  std::string RowText(int row) const {
    std::string text;
    for (int column = 1; column <= model_.width; ++column) text += static_cast<char>(model_.Cell(row, column));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  Cursor Here() const { return {model_.cursorRow, model_.cursorColumn}; }

  ScreenModel model_;
};

TEST_F(ScreenModelTest, TextOfExactlyTheWidthTakesOneRow) {
  Open();
  const std::string full(80, 'a');
  Print(full);
  EXPECT_EQ(Here(), (Cursor{1, 81})) << "a pending wrap";
  model_.LineAdvance();
  EXPECT_EQ(Here(), (Cursor{2, 1})) << "no empty row after a full row";
  PrintLine("b");
  EXPECT_EQ(RowText(1), full);
  EXPECT_EQ(RowText(2), "b");
  EXPECT_EQ(Here(), (Cursor{3, 1}));
}

// A line put in at once leaves the model as printing it from the same place
// and advancing does, on the window's first row, a middle one and the one
// above its last, from column 1 and from further in; an empty line marks no
// row.
TEST_F(ScreenModelTest, PrintLineAtIsPrintingThenAdvancing) {
  struct Case {
    Cursor at;
    std::string_view line;
  };
  // The line is 13 bytes long, so from column 67 it ends in column 79 and no wrap comes into play.
  // From row 23 the advance reaches row 24, the window's last, without scrolling.
  for (const Case& c : {Case{{1, 1}, "LINE #: 1234 "}, Case{{7, 12}, "LINE #: 1234 "}, Case{{23, 1}, "LINE #: 1234 "},
                        Case{{23, 67}, "LINE #: 1234 "}, Case{{7, 1}, ""}}) {
    SCOPED_TRACE(testing::Message() << c.at << " \"" << c.line << "\"");
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.line.data());
    // The reference model needs the same size as Open's defaults, or the comparison of whole cell
    // arrays below would fail.
    ScreenModel each;
    each.Reset(80, 25);
    each.MoveTo(c.at.row, c.at.column);
    each.Print(bytes, c.line.size());
    each.LineAdvance();
    Open();
    model_.PrintLineAt(c.at.row, c.at.column, bytes, c.line.size());
    EXPECT_EQ(model_.cells, each.cells);
    EXPECT_EQ(Here(), (Cursor{each.cursorRow, each.cursorColumn}));
    EXPECT_EQ(model_.rowChanged, each.rowChanged);
    EXPECT_EQ(model_.cellsChanged, each.cellsChanged);
    EXPECT_FALSE(model_.directAhead);
  }
}

TEST_F(ScreenModelTest, OneByteMoreThanTheWidthWrapsItsLastByte) {
  Open();
  // The 80th byte only leaves the wrap pending; the 81st carries it out and lands in row 2, column
  // 1.
  Print(std::string(80, 'a') + "z");
  EXPECT_EQ(RowText(1), std::string(80, 'a'));
  EXPECT_EQ(RowText(2), "z");
  EXPECT_EQ(Here(), (Cursor{2, 2}));
}

TEST_F(ScreenModelTest, ScrollingMovesRowsOfTheWindowAndKeepsRowR) {
  Open(80, 25);
  model_.ToggleKeyLine();
  const std::string keyLine = RowText(25);
  for (int i = 1; i <= 26; ++i) PrintLine("line " + std::to_string(i));
  EXPECT_EQ(RowText(1), "line 4");
  EXPECT_EQ(RowText(23), "line 26");
  EXPECT_EQ(RowText(24), "");
  EXPECT_EQ(RowText(25), keyLine);
  EXPECT_EQ(Here(), (Cursor{24, 1}));
  // A line advance from row R goes to row R - 1 and scrolls.
  model_.ToggleKeyLine();
  model_.MoveTo(25, 1);
  PrintLine("on row R");
  EXPECT_EQ(RowText(25), "on row R");
  EXPECT_EQ(RowText(23), "");
  EXPECT_EQ(RowText(22), "line 26");
  EXPECT_EQ(Here(), (Cursor{24, 1}));
}

TEST_F(ScreenModelTest, KeyLineLayout) {
  struct Case {
    int width;
    std::string row;
  };
  // Seven blanks, because the one-digit key number takes the first of the 8 cells; 10 and 11 are
  // followed by six. A width of 80 has room for 10 keys, 40 for 5, and 100 for 12, with 4 cells
  // left over.
  const std::string eight = "       ";  // the rest of a key's 8 cells
  for (const Case& c : {Case{80, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5" + eight + "6" + eight +
                                     "7" + eight + "8" + eight + "9" + eight + "10"},
                        Case{40, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5"},
                        Case{100, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5" + eight + "6" +
                                      eight + "7" + eight + "8" + eight + "9" + eight + "10      11      12"}}) {
    Open(c.width, 22);
    Print("x");
    model_.ToggleKeyLine();
    EXPECT_EQ(RowText(22), c.row);
    EXPECT_EQ(Here(), (Cursor{1, 2})) << "drawing row R does not move the cursor";
    model_.ToggleKeyLine();
    EXPECT_EQ(RowText(22), "");
    model_.ToggleKeyLine();
    model_.Clear();
    EXPECT_EQ(RowText(22), c.row) << "clearing redraws row R";
    EXPECT_EQ(RowText(1), "");
  }
}

TEST_F(ScreenModelTest, ControlBytes) {
  struct Case {
    Cursor from;
    unsigned char byte;
    Cursor to;
  };
  // Tab stops are columns 1, 9, 17 and so on, so a tab from column 74 goes to 81, a pending wrap.
  // 0x1C, 0x1D, 0x1E and 0x1F move right, left, up and down. Right and left run on into the
  // neighbouring row, but at the window's corners, at its top and bottom edges and on row 25 the
  // cases expect the cursor to stay put rather than scroll.
  const Case cases[] = {
      {{5, 10}, '\b', {5, 9}},       {{5, 1}, '\b', {5, 1}},        {{5, 1}, '\t', {5, 9}},
      {{5, 8}, '\t', {5, 9}},        {{5, 9}, '\t', {5, 17}},       {{5, 74}, '\t', {5, 81}},
      {{5, 10}, '\n', {6, 1}},       {{5, 10}, '\r', {6, 1}},       {{5, 10}, '\v', {1, 1}},
      {{5, 10}, 0x1C, {5, 11}},      {{5, 80}, 0x1C, {6, 1}},       {{24, 80}, 0x1C, {24, 80}},
      {{25, 80}, 0x1C, {25, 80}},    {{5, 10}, 0x1D, {5, 9}},       {{5, 1}, 0x1D, {4, 80}},
      {{1, 1}, 0x1D, {1, 1}},        {{25, 1}, 0x1D, {25, 1}},      {{5, 10}, 0x1E, {4, 10}},
      {{1, 10}, 0x1E, {1, 10}},      {{25, 10}, 0x1E, {25, 10}},    {{5, 10}, 0x1F, {6, 10}},
      {{24, 10}, 0x1F, {24, 10}},    {{25, 10}, 0x1F, {25, 10}},    {{23, 10}, 0x1F, {24, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << " from " << c.from);
    Open();
    model_.MoveTo(c.from.row, c.from.column);
    model_.Control(c.byte);
    EXPECT_EQ(Here(), c.to);
  }
  // Backspace blanks the cell it goes back to; tab writes blanks.
  Open();
  Print("abcdef");
  // Two steps back from column 7 blank f and e and leave the cursor in column 5. The tab then
  // fills columns 5 to 8, which puts Z in column 9.
  model_.Control('\b');
  model_.Control('\b');
  EXPECT_EQ(RowText(1), "abcd");
  model_.Control('\t');
  Print("Z");
  EXPECT_EQ(RowText(1), "abcd    Z");
  // Form feed clears the screen.
  model_.Control('\f');
  Print("new");
  EXPECT_EQ(RowText(1), "new");
  EXPECT_EQ(Here(), (Cursor{1, 4}));
}

TEST_F(ScreenModelTest, CursorLeft) {
  Open();
  model_.MoveTo(5, 3);
  model_.CursorLeft();
  EXPECT_EQ(Here(), (Cursor{5, 2}));
  model_.MoveTo(5, 1);
  model_.CursorLeft();
  EXPECT_EQ(Here(), (Cursor{4, 80}));
  model_.MoveTo(1, 1);
  Print(std::string(80, 'a'));
  // The pending wrap counts as column 81, so one step left gives 80 and not 79.
  model_.CursorLeft();
  EXPECT_EQ(Here(), (Cursor{1, 80})) << "from a pending wrap back to column C";
}

TEST_F(ScreenModelTest, WrapAndScrollOnOtherSizes) {
  Open(100, 30);
  Print(std::string(101, 'w'));
  EXPECT_EQ(Here(), (Cursor{2, 2}));
  Open(40, 22);
  for (int i = 0; i < 22; ++i) PrintLine(std::to_string(i));
  EXPECT_EQ(RowText(1), "2") << "two lines scrolled off the 21-row window";
  EXPECT_EQ(RowText(20), "21");
  EXPECT_EQ(Here(), (Cursor{21, 1}));
}

}  // namespace
}  // namespace kaldo
