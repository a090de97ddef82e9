// The console's operations on a console without a terminal behind it: the
// fit rule, the redirected stream, where text goes by the echo state, cursor
// moves and direct bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/cursor.h"
#include "ui/console.h"
#include "ui/console_testing.h"
#include "ui/screen_model.h"

namespace kaldo {
namespace {

// The cells of a row, trailing blanks removed.
std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= ScreenWidth(); ++column) text += static_cast<char>(CellAt(row, column));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

Cursor Here() { return {CursorRow(), CursorColumn()}; }

void OnScreen(int width = 80, int height = 25) { OpenConsoleForTest(width, height, true, false); }
void Redirected(bool inputIsConsole = false) { OpenConsoleForTest(80, 25, false, inputIsConsole); }

TEST(ConsolePrint, FitRuleBreaksBeforeAnItemThatDoesNotFit) {
  struct Case {
    int length;
    bool breaks;
    Cursor after;
  };
  for (const Case& c : {Case{11, false, {7, 81}}, Case{12, true, {8, 13}}, Case{0, false, {7, 70}}}) {
    SCOPED_TRACE(c.length);
    OnScreen();
    MoveCursor(7, 70);
    PrintText(std::string(static_cast<std::size_t>(c.length), 'x'), false);
    EXPECT_EQ(Here(), c.after);
    EXPECT_EQ(RowText(8), c.breaks ? std::string(12, 'x') : "");
  }
  // At a pending wrap there is no room: even one byte is preceded by a line
  // end, but an empty item is not.
  OnScreen();
  PrintText(std::string(80, 'a'), false);
  PrintText("", false);
  EXPECT_EQ(Here(), (Cursor{1, 81}));
  PrintText("b", false);
  EXPECT_EQ(Here(), (Cursor{2, 2}));
  // An item longer than the width at column 1 simply wraps.
  OnScreen();
  PrintText(std::string(100, 'c'), false);
  EXPECT_EQ(Here(), (Cursor{2, 21}));
}

TEST(ConsolePrint, FitRuleInTheStreamUsesTheStreamColumn) {
  Redirected();
  PrintText(std::string(69, 'a'), false);
  PrintText(std::string(11, 'b'), false);
  PrintText("", false);
  EXPECT_EQ(TakeStreamBytes(), std::string(69, 'a') + std::string(11, 'b')) << "fits at column 70";
  PrintText("c", false);
  EXPECT_EQ(TakeStreamBytes(), "\r\nc") << "no room at column 81";
  // The stream never wraps; beyond column 81 even an empty item breaks.
  PrintText(std::string(100, 'd'), false);
  PrintText("", false);
  EXPECT_EQ(TakeStreamBytes(), "\r\n" + std::string(100, 'd') + "\r\n");
  // MoveCursor and ClearScreen leave the stream and its column alone.
  PrintText(std::string(75, 'e'), false);
  ClearScreen();
  MoveCursor(1, 1);
  PrintText("123456", false);
  EXPECT_EQ(TakeStreamBytes(), std::string(75, 'e').append("\r\n123456"));
}

TEST(ConsolePrint, StreamBytes) {
  struct Case {
    std::string text;
    bool lineEnd;
    std::string bytes;
  };
  const Case cases[] = {
      {"a\nb", false, "a\r\nb"},
      {"a\rb", true, "a\r\nb\r\n"},
      {"", true, "\r\n"},
      {std::string("\x07\x08\x0B\x0C\x1C\x1F\x00\xFF", 8), false, std::string("\x07\x08\x0B\x0C\x1C\x1F\x00\xFF", 8)},
  };
  for (const Case& c : cases) {
    Redirected();
    PrintText(c.text, c.lineEnd);
    EXPECT_EQ(TakeStreamBytes(), c.bytes) << c.text;
  }
}

TEST(ConsolePrint, StreamColumnAfterControlBytes) {
  // Each text is followed by an item of 72 bytes, which fits exactly when
  // the column is 9.
  struct Case {
    std::string text;
    bool breaks;
  };
  const Case cases[] = {
      {"\t", false},           {"abcdefg\t", false}, {"abcdefgh\t", true}, {"xyz\x0B" "12345678", false},
      {"xyz\x0C" "12345678", false}, {"\x08" "1234567", false}, {"12345678", false}, {"123456789", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Redirected();
    PrintText(c.text, false);
    PrintText(std::string(72, 'z'), false);
    EXPECT_EQ(TakeStreamBytes(), c.text + (c.breaks ? "\r\n" : "") + std::string(72, 'z'));
  }
}

TEST(ConsolePrint, NumberItems) {
  struct Case {
    std::int16_t value;
    std::string item;
  };
  for (const Case& c : {Case{5, " 5 "}, Case{-12, "-12 "}, Case{0, " 0 "}, Case{850, " 850 "},
                        Case{32767, " 32767 "}, Case{-32768, "-32768 "}}) {
    Redirected();
    PrintNumber(c.value, false);
    EXPECT_EQ(TakeStreamBytes(), c.item);
  }
  Redirected();
  PrintText("ILLEGAL SOURCE CODEPAGE (", false);
  PrintNumber(-5, false);
  PrintText(")", true);
  PrintText(" IN CODEPAGE", false);
  PrintNumber(850, true);
  EXPECT_EQ(TakeStreamBytes(), "ILLEGAL SOURCE CODEPAGE (-5 )\r\n IN CODEPAGE 850 \r\n");
  // The fit rule counts both blanks of the item.
  OnScreen();
  MoveCursor(1, 76);
  PrintNumber(123, false);
  EXPECT_EQ(Here(), (Cursor{1, 81}));
  MoveCursor(1, 77);
  PrintNumber(123, false);
  EXPECT_EQ(RowText(2), " 123");
}

TEST(ConsolePrint, ProgressLinesOverwriteEachOther) {
  OnScreen();
  for (const char* count : {" 9 ", " 10 ", " 123456789 "}) {
    MoveCursor(7, 1);
    PrintText("LINE #:", false);
    PrintText(count, true);
  }
  EXPECT_EQ(RowText(7), "LINE #: 123456789");
  EXPECT_EQ(Here(), (Cursor{8, 1}));
}

TEST(ConsolePrint, ControlBytesOnTheDisplayGoToTheModel) {
  // Each control byte of the display does what the model's control does,
  // from a few places.
  const std::string text = "abcdefghijkl";
  for (const Cursor from : {Cursor{5, 10}, Cursor{1, 1}, Cursor{24, 80}, Cursor{25, 1}})
    for (const int byte : {8, 9, 10, 11, 12, 13, 28, 29, 30, 31}) {
      SCOPED_TRACE(testing::Message() << "byte " << int(byte) << " from " << from);
      OnScreen();
      PrintText(text, false);
      MoveCursor(from.row, from.column);
      PrintText(std::string(1, static_cast<char>(byte)), false);
      const auto model = std::make_unique<ScreenModel>();
      model->Reset(80, 25);
      model->Print(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      model->MoveTo(from.row, from.column);
      model->Control(static_cast<unsigned char>(byte));
      EXPECT_EQ(Here(), (Cursor{model->cursorRow, model->cursorColumn}));
      for (int row = 1; row <= 25; ++row) {
        std::string cells;
        for (int column = 1; column <= 80; ++column) cells += static_cast<char>(model->Cell(row, column));
        EXPECT_EQ(RowText(row), cells.substr(0, cells.find_last_not_of(' ') + 1)) << "row " << row;
      }
    }
  // The bytes 0 to 6 and 14 to 27 are printable symbols; 28 to 31 are not.
  OnScreen();
  const std::string symbols("\x00\x01\x06\x0E\x1A\x1B\x7F\xDA", 8);
  PrintText(symbols, false);
  EXPECT_EQ(RowText(1), symbols);
  EXPECT_EQ(Here(), (Cursor{1, 9}));
}

TEST(ConsolePrint, WhileEchoingOnly13IsAControlByte) {
  OnScreen();
  SetEchoState(EchoState::Typing);
  for (char byte : std::string("\b\t\n\a\x1C\x1F")) PutByte(static_cast<unsigned char>(byte));
  EXPECT_EQ(RowText(1), "\b\t\n\a\x1C\x1F");
  PutByte('\r');
  EXPECT_EQ(Here(), (Cursor{2, 1}));
  SetEchoState(EchoState::Accepting);
  PutByte('\n');
  EXPECT_EQ(Here(), (Cursor{2, 2}));
  SetEchoState(EchoState::None);
  PutByte('\n');
  EXPECT_EQ(Here(), (Cursor{3, 1}));
}

TEST(ConsolePrint, DestinationOfEchoWithRedirectedOutput) {
  // Standard input the console: typing shows on the display only, accepting
  // goes to the stream.
  Redirected(true);
  PrintText("PROMPT:", false);
  SetEchoState(EchoState::Typing);
  PutByte('a');
  PutByte('b');
  LineEnd();
  SetEchoState(EchoState::Accepting);
  PutByte('a');
  PutByte('b');
  SetEchoState(EchoState::None);
  LineEnd();
  EXPECT_EQ(RowText(1), "ab");
  EXPECT_EQ(Here(), (Cursor{2, 1}));
  EXPECT_EQ(TakeStreamBytes(), "PROMPT:ab\r\n");
  // Both redirected: typing goes nowhere.
  Redirected(false);
  SetEchoState(EchoState::Typing);
  PutByte('a');
  LineEnd();
  SetEchoState(EchoState::None);
  EXPECT_EQ(TakeStreamBytes(), "");
  EXPECT_EQ(RowText(1), "");
}

TEST(ConsolePrint, CursorLeft) {
  OnScreen();
  MoveCursor(5, 3);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{5, 2}));
  Redirected(false);
  MoveCursor(5, 3);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{5, 3})) << "no console at all: nothing";
}

TEST(ConsolePrint, MoveCursorAcceptsTheScreen) {
  struct Case {
    int width, height, row, column;
    bool keyLine;
  };
  for (const Case& c : {Case{80, 25, 7, 1, false}, Case{80, 25, 20, 1, true}, Case{80, 25, 25, 1, false},
                        Case{80, 25, 24, 80, true}, Case{40, 22, 22, 40, false}, Case{40, 22, 21, 1, true},
                        Case{100, 30, 30, 100, false}, Case{80, 20, 20, 1, false}}) {
    OnScreen(c.width, c.height);
    if (c.keyLine) ToggleKeyLine();
    MoveCursor(c.row, c.column);
    EXPECT_EQ(Here(), (Cursor{c.row, c.column}));
  }
}

// The refusal is error 5 at the place of the call, the cursor where it was.
TEST(ConsolePrint, MoveCursorRefusesWhatIsOffTheScreen) {
  struct Case {
    int width, height, row, column;
    bool keyLine;
  };
  for (const Case& c : {Case{80, 25, 25, 1, true}, Case{80, 25, 0, 1, false}, Case{80, 25, 26, 1, false},
                        Case{80, 25, 7, 0, false}, Case{80, 25, 7, 81, false}, Case{80, 25, 256, 1, false},
                        Case{80, 25, -1, 1, false}, Case{80, 25, 7, 256, false}, Case{80, 19, 20, 1, false},
                        Case{40, 22, 22, 1, true}, Case{40, 22, 1, 41, false}, Case{100, 30, 31, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.row << "," << c.column
                                    << (c.keyLine ? " with key line" : ""));
    OnScreen(c.width, c.height);
    if (c.keyLine) ToggleKeyLine();
    const Cursor before = Here();
    const Site here = Site::current(); const Failure refused = MoveCursor(c.row, c.column);
    EXPECT_EQ(refused.number, 5);
    EXPECT_EQ(refused.site.line(), here.line());
    EXPECT_STREQ(refused.site.file_name(), here.file_name());
    EXPECT_EQ(Here(), before);
  }
}

TEST(ConsolePrint, DirectWritesLeaveTheCursor) {
  OnScreen();
  PrintText("text", false);
  WriteDirect("File");
  WriteDirect(" not found");
  EXPECT_EQ(Here(), (Cursor{1, 5}));
  EXPECT_EQ(RowText(1), "textFile not found") << "direct bytes follow one another";
  DirectLineEnd();
  EXPECT_EQ(Here(), (Cursor{2, 1}));
  Bell();
  EXPECT_EQ(Here(), (Cursor{2, 1}));
  PrintText("next", false);
  EXPECT_EQ(RowText(2), "next");
  // Redirected: the bytes go to the stream, the stream column stays.
  Redirected();
  PrintText(std::string(75, 'a'), false);
  Bell();
  WriteDirect("message");
  PrintText("12345", false);
  EXPECT_EQ(TakeStreamBytes(), std::string(75, 'a').append("\amessage12345"));
  DirectLineEnd();
  EXPECT_EQ(TakeStreamBytes(), "\r\n");
  EXPECT_EQ(Here(), (Cursor{2, 1}));
}

TEST(ConsolePrint, ReportAtTheWindowBottomKeepsItsLines) {
  // A report begins and ends with a line end, and the key prompt follows
  // after an empty row: on the last row of the window this scrolls.
  OnScreen();
  MoveCursor(24, 1);
  PrintText("last", false);
  DirectLineEnd();
  WriteDirect("Message");
  DirectLineEnd();
  DirectLineEnd();
  WriteDirect("Hit any key to return to system");
  DirectLineEnd();
  EXPECT_EQ(RowText(20), "last");
  EXPECT_EQ(RowText(21), "Message");
  EXPECT_EQ(RowText(22), "");
  EXPECT_EQ(RowText(23), "Hit any key to return to system");
  EXPECT_EQ(RowText(24), "");
  EXPECT_EQ(Here(), (Cursor{24, 1}));
}

}  // namespace
}  // namespace kaldo
