// Drawing the screen model: the bytes meant for the terminal are fed into a
// terminal emulator, whose screen must then show the model exactly.
#include <gtest/gtest.h>
#include <vterm.h>

#include <map>
#include <random>
#include <string>

#include "services/console.h"
#include "services/console_testing.h"

namespace kaldo {
namespace {

// The emulator as a test sees it. Cells and the cursor position are asked of libvterm when needed,
// but the cursor's visibility and shape arrive through OnProperty and are remembered here.
struct Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int cursorShape = 0;
  int rows = 0, cols = 0;
};

// Properties other than the two are ignored. The result 1 accepts a change; after a 0 libvterm
// would not take over the new value.
int OnProperty(VTermProp prop, VTermValue* value, void* user) {
  auto* e = static_cast<Emulator*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) e->cursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) e->cursorShape = value->number;
  return 1;
}
// The slots are positional, and the property callback is the fourth. libvterm keeps the pointer
// rather than a copy, so the table has to outlive the emulators.
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, OnProperty, nullptr, nullptr, nullptr, nullptr};

// A console of this size drawn on an emulator of the same size.
class ConsoleDisplay : public testing::Test {
 protected:
  // A test may open several sizes one after another, hence the Close first. The console takes the
  // width first, vterm_new the rows.
  void Open(int width, int height) {
    Close();
    OpenConsoleForTest(width, height, true, false);
    emulator_.rows = height;
    emulator_.cols = width;
    emulator_.vt = vterm_new(height, width);
    vterm_set_utf8(emulator_.vt, 1);
    emulator_.screen = vterm_obtain_screen(emulator_.vt);
    // Set before the reset, so that the cursor properties the reset reports already reach
    // emulator_.
    vterm_screen_set_callbacks(emulator_.screen, &kCallbacks, &emulator_);
    vterm_screen_reset(emulator_.screen, 1);
  }
  void TearDown() override { Close(); }
  void Close() {
    if (emulator_.vt != nullptr) vterm_free(emulator_.vt);
    // The null pointer lets TearDown or the next Open call Close again without a second free.
    emulator_ = Emulator{};
  }
  // Brings the emulator up to date; the number of bytes that took.
  std::size_t Draw() {
    const std::string bytes = TakeDisplayBytes();
    vterm_input_write(emulator_.vt, bytes.data(), bytes.size());
    return bytes.size();
  }
  // Rows and columns count from 1 as in the console, while libvterm counts from 0. An empty cell
  // holds 0 and is read as a blank, so erased and written blanks compare equal.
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
        // A byte from 80h up that is missing in kBoxes makes at() throw, so a test must leave no
        // other such bytes on the screen before this check.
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
  // The length is given because the text holds a NUL, which would end a plain literal early.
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
        // The last row stays out of reach, because the key line may be on and MoveCursor then
        // refuses that row.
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
      // Drawing after about every tenth step lets scrolls, clears and overwrites pile up, so that
      // one drawing must cover them together.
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
  // The 4 stands at column 11 of row 7, after seven cells of label, a blank, 1 and 2. Sending the
  // whole line again would take 12 bytes for its cells alone, plus the cursor move, and break the
  // limit.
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
  // The prompt and the x fill 8 cells, so the 72 letters just fit in columns 9 to 80 and leave the
  // model at column 81, which the terminal does not have.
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
  // The line end after DONE. had already put the model's cursor on row 21.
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
  // Three line ends lead from row 1 to row 4, and the prompt has 31 bytes. Direct writes do not
  // move the model's cursor, yet the terminal's cursor is shown behind them.
  ExpectCursorAt(4, 32);  // right after the prompt
}

}  // namespace
}  // namespace kaldo
