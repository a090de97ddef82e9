// Drawing the screen model: the bytes meant for the terminal are fed into a
// terminal emulator, whose screen must then show the model exactly.
#include <gtest/gtest.h>
#include <vterm.h>

#include <map>
#include <random>
#include <string>

#include "ui/console.h"
#include "ui/console_testing.h"
#include "ui/terminal_testing.h"

namespace kaldo {
namespace {

struct Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int cursorShape = 0;
  int rows = 0, cols = 0;
};

int OnProperty(VTermProp prop, VTermValue* value, void* user) {
  auto* e = static_cast<Emulator*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) e->cursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) e->cursorShape = value->number;
  return 1;
}
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, OnProperty, nullptr, nullptr, nullptr, nullptr};

// A console of this size drawn on an emulator of the same size.
class ConsoleDisplay : public testing::Test {
 protected:
  void Open(int width, int height) {
    Close();
    OpenConsoleForTest(width, height, true, false);
    OpenEmulator(width, height);
  }
  // The terminal and the emulator take a new size.
  void Resize(int width, int height) {
    ResizeTerminalForTest(width, height);
    if (emulator_.vt != nullptr) vterm_free(emulator_.vt);
    OpenEmulator(width, height);
  }
  void OpenEmulator(int width, int height) {
    emulator_.rows = height;
    emulator_.cols = width;
    emulator_.vt = vterm_new(height, width);
    vterm_set_utf8(emulator_.vt, 1);
    emulator_.screen = vterm_obtain_screen(emulator_.vt);
    vterm_screen_set_callbacks(emulator_.screen, &kCallbacks, &emulator_);
    vterm_screen_reset(emulator_.screen, 1);
  }
  void TearDown() override { Close(); }
  void Close() {
    if (emulator_.vt != nullptr) vterm_free(emulator_.vt);
    emulator_ = Emulator{};
  }
  // Brings the emulator up to date; the number of bytes that took.
  std::size_t Draw() {
    const std::string bytes = TakeDisplayBytes();
    vterm_input_write(emulator_.vt, bytes.data(), bytes.size());
    return bytes.size();
  }
  char32_t Shown(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator_.screen, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  VTermPos TerminalCursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator_.vt), &pos);
    return pos;
  }
  // Every cell of the emulator against the model, where the model holds
  // ASCII letters, blanks and the box-drawing bytes.
  void ExpectScreenMatchesModel() const {
    static const std::map<unsigned char, char32_t> kBoxes = {
        {0xDA, U'┌'}, {0xC2, U'┬'}, {0xBF, U'┐'}, {0xC3, U'├'}, {0xC5, U'┼'}, {0xB4, U'┤'},
        {0xC0, U'└'}, {0xC1, U'┴'}, {0xD9, U'┘'}, {0xB3, U'│'}, {0xC4, U'─'}};
    for (int row = 1; row <= emulator_.rows; ++row)
      for (int column = 1; column <= emulator_.cols; ++column) {
        const unsigned char byte = CellAt(row, column);
        const char32_t expected = byte < 0x80 ? char32_t{byte} : kBoxes.at(byte);
        ASSERT_EQ(Shown(row, column), expected) << "row " << row << ", column " << column;
      }
  }
  void ExpectCursorAt(int row, int column) const {
    const VTermPos pos = TerminalCursor();
    EXPECT_EQ(pos.row + 1, row);
    EXPECT_EQ(pos.col + 1, column);
  }
  Emulator emulator_;
};

TEST_F(ConsoleDisplay, GlyphsOfCodePage437) {
  Open(80, 25);
  PrintText("\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4", true);
  PrintText(std::string("\x01\x1B\x7F\x80\xB0\xE1\xFF\x00|", 9), true);
  Draw();
  std::u32string row1, row2;
  for (int column = 1; column <= 11; ++column) row1 += Shown(1, column);
  for (int column = 1; column <= 9; ++column) row2 += Shown(2, column);
  EXPECT_EQ(row1, U"┌┬┐├┼┤└┴┘│─");
  EXPECT_EQ(row2, U"☺←⌂Ç░ß\u00A0 |");
}

TEST_F(ConsoleDisplay, TheTerminalShowsTheModelAfterRandomOutput) {
  const std::string alphabet = "abcXYZ    \xDA\xC4\xBF\xB3\xC5\b\t\n\r\x1C\x1D\x1E\x1F\a";
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{80, 25}, Size{40, 22}, Size{100, 30}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    Open(size.width, size.height);
    std::mt19937 random(static_cast<unsigned>(size.width));
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int step = 0; step < 3000; ++step) {
      switch (pick(0, 19)) {
        case 0: ClearScreen(); break;
        case 1: ToggleKeyLine(); break;
        case 2: MoveCursor(pick(1, size.height - 1), pick(1, size.width)); break;
        case 3: WriteDirect("direct"); break;
        case 4: DirectLineEnd(); break;
        case 5: CursorLeft(); break;
        default: {
          std::string text;
          for (int n = pick(0, 2 * size.width); n > 0; --n)
            text += alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
          PrintText(text, pick(0, 1) == 1);
        }
      }
      if (pick(0, 9) == 0) {
        Draw();
        ASSERT_NO_FATAL_FAILURE(ExpectScreenMatchesModel()) << "after step " << step;
      }
    }
  }
}

TEST_F(ConsoleDisplay, OnlyChangedCellsAreRedrawn) {
  Open(80, 25);
  PrintText("KALDO CODEPAGE CONVERTER VER 1.10", true);
  MoveCursor(7, 1);
  PrintText("LINE #:", false);
  PrintText(" 123 ", true);
  Draw();
  MoveCursor(7, 1);
  PrintText("LINE #:", false);
  PrintText(" 124 ", true);
  EXPECT_LE(Draw(), 12u) << "one cursor move and one digit";
  EXPECT_EQ(Draw(), 0u) << "nothing changed, nothing drawn";
  ExpectScreenMatchesModel();
}

TEST_F(ConsoleDisplay, CursorHiddenUnlessShownForInput) {
  Open(80, 25);
  PrintText("PROMPT:", false);
  Draw();
  EXPECT_FALSE(emulator_.cursorVisible);
  ShowCursor(CursorShape::Overwrite);
  Draw();
  EXPECT_TRUE(emulator_.cursorVisible);
  EXPECT_EQ(emulator_.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  ExpectCursorAt(1, 8);
  ShowCursor(CursorShape::Insert);
  PutByte('x');
  Draw();
  EXPECT_EQ(emulator_.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  ExpectCursorAt(1, 9);
  HideCursor();
  Draw();
  EXPECT_FALSE(emulator_.cursorVisible);
  // A pending wrap shows the cursor on column C.
  PrintText(std::string(72, 'a'), false);
  ShowCursor(CursorShape::Overwrite);
  Draw();
  ExpectCursorAt(1, 80);
}

TEST_F(ConsoleDisplay, RestoreShowsTheCursorBelowTheLastLine) {
  Open(80, 25);
  ToggleKeyLine();
  MoveCursor(20, 1);
  PrintText("DONE.", true);
  Draw();
  EXPECT_NE(Shown(25, 1), U' ');
  RestoreConsole();
  Draw();
  EXPECT_TRUE(emulator_.cursorVisible);
  ExpectCursorAt(21, 1);
  EXPECT_EQ(Shown(25, 1), U' ') << "the key line is taken away";
  EXPECT_EQ(Shown(20, 1), U'D');
  // A second restore changes nothing.
  RestoreConsole();
  EXPECT_EQ(Draw(), 0u);
}

TEST_F(ConsoleDisplay, DirectBytesShowWhereTheCursorStands) {
  Open(40, 22);
  PrintText("ABC", false);
  DirectLineEnd();
  WriteDirect("File not found");
  WriteDirect(" in ");
  DirectLineEnd();
  DirectLineEnd();
  WriteDirect("Hit any key to return to system");
  ShowCursor(CursorShape::Overwrite);
  Draw();
  ExpectScreenMatchesModel();
  std::u32string line;
  for (int column = 1; column <= 18; ++column) line += Shown(2, column);
  EXPECT_EQ(line, U"File not found in ");
  ExpectCursorAt(4, 32);  // right after the prompt
}

// A window smaller than the model shows the rows that hold the cursor,
// moved as little as possible, cut at its width, with the key line on its
// own last row.
TEST_F(ConsoleDisplay, SmallWindowFollowsTheCursor) {
  Open(80, 25);
  for (int row = 1; row <= 23; ++row) PrintText("row " + std::to_string(row) + std::string(60, '.') + "|", true);
  MoveCursor(10, 1);
  ShowCursor(CursorShape::Overwrite);
  Resize(40, 8);
  Draw();
  auto shownRow = [&](int row) {
    std::string text;
    for (int column = 1; column <= 40; ++column) text += static_cast<char>(Shown(row, column));
    return text;
  };
  EXPECT_EQ(shownRow(1).substr(0, 8), "row 3...") << "rows 3 to 10: moved down from row 1 as little as possible";
  EXPECT_EQ(shownRow(8).substr(0, 8), "row 10..");
  EXPECT_EQ(shownRow(8).size(), 40u);
  ExpectCursorAt(8, 1);
  MoveCursor(2, 1);
  ToggleKeyLine();
  Draw();
  EXPECT_EQ(shownRow(1).substr(0, 8), "row 2...");
  EXPECT_EQ(shownRow(7).substr(0, 8), "row 8...");
  EXPECT_EQ(shownRow(8).substr(0, 10), "1       2 ") << "the key line";
  Resize(80, 25);
  Draw();
  ExpectScreenMatchesModel();
}

// Blanks at the end of a row are erased, not written: copied text carries no
// trailing blanks.
TEST_F(ConsoleDisplay, BlanksAtTheEndOfARowAreErased) {
  Open(80, 25);
  PrintText(std::string(70, 'x'), true);
  Draw();
  MoveCursor(1, 1);
  PrintText("ab" + std::string(68, ' '), true);
  const std::string bytes = TakeDisplayBytes();
  EXPECT_NE(bytes.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(bytes.find("  "), std::string::npos) << bytes;
}

// In a UTF-8 locale the two cells of a Cyrillic letter in UTF-8 show as the
// letter and the row closes up; the cursor stands where its cell now is.
// Other bytes from 80h keep their glyphs.
TEST_F(ConsoleDisplay, UtfEightCyrillicPairsShowAsOneLetter) {
  Open(80, 25);
  PrintText("\xD0\xB6\xD1\x8F.txt \xD0\x41 \xC4\xB3 \xD3\xBF", false);
  ShowCursor(CursorShape::Overwrite);
  Draw();
  std::u32string row;
  for (int column = 1; column <= 14; ++column) row += Shown(1, column);
  EXPECT_EQ(row, U"жя.txt ╨A ─│ ӿ");
  EXPECT_EQ(CellAt(1, 1), 0xD0) << "the model keeps the bytes";
  ExpectCursorAt(1, 15);
  MoveCursor(1, 2);
  Draw();
  ExpectCursorAt(1, 1);
  MoveCursor(1, 3);
  Draw();
  ExpectCursorAt(1, 2);
}

}  // namespace
}  // namespace kaldo
