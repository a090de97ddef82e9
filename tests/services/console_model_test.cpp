// The screen model and the redirected stream, driven through the console's
// operations on a console without a terminal behind it.
#include <gtest/gtest.h>

#include <string>

#include "services/console.h"
#include "services/console_testing.h"

namespace kaldo {
namespace {

// The cells of a row, trailing blanks removed.
std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= ScreenWidth(); ++column) text += static_cast<char>(CellAt(row, column));
  // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Both count from 1. A column of width + 1, such as 81 on 80 columns, means a pending wrap: the
// row is full, but the cursor has not moved to the next one yet.
struct Cursor {
  int row, column;
  bool operator==(const Cursor&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Cursor& c) { return out << c.row << "," << c.column; }
Cursor Here() { return {CursorRow(), CursorColumn()}; }

// The console is shared by the whole process, so a test opens it afresh before its first step and
// again wherever it needs a clean screen.
void OnScreen(int width = 80, int height = 25) { OpenConsoleForTest(width, height, true, false); }
void Redirected(bool inputIsConsole = false) { OpenConsoleForTest(80, 25, false, inputIsConsole); }

TEST(ConsoleModel, TextOfExactlyTheWidthTakesOneRow) {
  OnScreen();
  const std::string full(80, 'a');
  PrintText(full, false);
  EXPECT_EQ(Here(), (Cursor{1, 81})) << "a pending wrap";
  LineEnd();
  // The line end uses up the pending wrap: it leads from column 81 to row 2, not to row 2 and then
  // on to row 3.
  EXPECT_EQ(Here(), (Cursor{2, 1})) << "no empty row after a full row";
  PrintText("b", true);
  EXPECT_EQ(RowText(1), full);
  EXPECT_EQ(RowText(2), "b");
  EXPECT_EQ(Here(), (Cursor{3, 1}));
}

TEST(ConsoleModel, OneByteMoreThanTheWidthWrapsItsLastByte) {
  OnScreen();
  PrintText(std::string(80, 'a') + "z", false);
  EXPECT_EQ(RowText(1), std::string(80, 'a'));
  EXPECT_EQ(RowText(2), "z");
  EXPECT_EQ(Here(), (Cursor{2, 2}));
}

TEST(ConsoleModel, FitRuleBreaksBeforeAnItemThatDoesNotFit) {
  struct Case {
    int length;
    bool breaks;
    Cursor after;
  };
  // From column 70 there are 80 - 70 + 1 = 11 cells left. Eleven bytes fill them and leave a
  // pending wrap, twelve go to row 8 as a whole and end at column 13, and an empty item moves
  // nothing.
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

TEST(ConsoleModel, FitRuleInTheStreamUsesTheStreamColumn) {
  Redirected();
  PrintText(std::string(69, 'a'), false);
  PrintText(std::string(11, 'b'), false);
  PrintText("", false);
  // 69 bytes leave the stream at column 70, where 11 more just fit. The empty item then needs no
  // room at column 81 and adds nothing.
  EXPECT_EQ(TakeStreamBytes(), std::string(69, 'a') + std::string(11, 'b')) << "fits at column 70";
  PrintText("c", false);
  EXPECT_EQ(TakeStreamBytes(), "\r\nc") << "no room at column 81";
  // The stream never wraps; beyond column 81 even an empty item breaks.
  PrintText(std::string(100, 'd'), false);
  // The 100 letters, begun at column 1, end at column 101. The room is 81 - 101 = -20, less than
  // even the length 0, so a line end is written.
  PrintText("", false);
  EXPECT_EQ(TakeStreamBytes(), "\r\n" + std::string(100, 'd') + "\r\n");
  // MoveCursor and ClearScreen leave the stream and its column alone.
  PrintText(std::string(75, 'e'), false);
  ClearScreen();
  MoveCursor(1, 1);
  // The 75 letters leave column 76 and room for 5 bytes, so six need a line end. Had MoveCursor
  // set the stream column to 1, they would have followed directly.
  PrintText("123456", false);
  EXPECT_EQ(TakeStreamBytes(), std::string(75, 'e') + "\r\n123456");
}

TEST(ConsoleModel, StreamBytes) {
  struct Case {
    std::string text;
    bool lineEnd;
    std::string bytes;
  };
  // A lone CR or LF in the text becomes CR LF, while the other control bytes pass unchanged. The
  // last case gives its length because it contains a NUL.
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

TEST(ConsoleModel, StreamColumnAfterControlBytes) {
  // Each text is followed by an item of 72 bytes, which fits exactly when
  // the column is 9.
  struct Case {
    std::string text;
    bool breaks;
  };
  // A tab goes on to column 9, 17 and so forth: after seven letters it reaches 9, after eight 17,
  // where 72 bytes no longer fit. 0Bh and 0Ch set the column back to 1. Some literals are split
  // because a hex escape would swallow the digits after it.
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

TEST(ConsoleModel, NumberItems) {
  struct Case {
    std::int16_t value;
    std::string item;
  };
  // A blank takes the place of the sign for zero and above, and one more blank follows the digits.
  // The magnitude of -32768 does not fit in 16 bits, so this value cannot simply be negated in its
  // own type.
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
  // The item " 123 " has 5 bytes and exactly fills columns 76 to 80. From column 77 only 4 cells
  // are left, so it moves to row 2, where RowText drops the trailing blank.
  MoveCursor(1, 76);
  PrintNumber(123, false);
  EXPECT_EQ(Here(), (Cursor{1, 81}));
  MoveCursor(1, 77);
  PrintNumber(123, false);
  EXPECT_EQ(RowText(2), " 123");
}

TEST(ConsoleModel, ProgressLinesOverwriteEachOther) {
  OnScreen();
  // Each count is longer than the one before, so it covers the old one completely and nothing has
  // to be erased.
  for (const char* count : {" 9 ", " 10 ", " 123456789 "}) {
    MoveCursor(7, 1);
    PrintText("LINE #:", false);
    PrintText(count, true);
  }
  EXPECT_EQ(RowText(7), "LINE #: 123456789");
  EXPECT_EQ(Here(), (Cursor{8, 1}));
}

TEST(ConsoleModel, ScrollingMovesRowsOfTheWindowAndKeepsRowR) {
  OnScreen(80, 25);
  ToggleKeyLine();
  const std::string keyLine = RowText(25);
  for (int i = 1; i <= 26; ++i) PrintText("line " + std::to_string(i), true);
  EXPECT_EQ(RowText(1), "line 4");
  EXPECT_EQ(RowText(23), "line 26");
  EXPECT_EQ(RowText(24), "");
  EXPECT_EQ(RowText(25), keyLine);
  EXPECT_EQ(Here(), (Cursor{24, 1}));
  // A line advance from row R goes to row R - 1 and scrolls.
  ToggleKeyLine();
  MoveCursor(25, 1);
  PrintText("on row R", true);
  EXPECT_EQ(RowText(25), "on row R");
  EXPECT_EQ(RowText(23), "");
  EXPECT_EQ(RowText(22), "line 26");
  EXPECT_EQ(Here(), (Cursor{24, 1}));
}

TEST(ConsoleModel, KeyLineLayout) {
  struct Case {
    int width;
    std::string row;
  };
  const std::string eight = "       ";  // the rest of a key's 8 cells
  // A key takes 8 cells, so the width decides how many fit: 80 / 8 = 10, 40 / 8 = 5, and 100 / 8 =
  // 12 with 4 cells left blank.
  for (const Case& c : {Case{80, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5" + eight + "6" + eight +
                                     "7" + eight + "8" + eight + "9" + eight + "10"},
                        Case{40, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5"},
                        Case{100, "1" + eight + "2" + eight + "3" + eight + "4" + eight + "5" + eight + "6" +
                                      eight + "7" + eight + "8" + eight + "9" + eight + "10      11      12"}}) {
    OnScreen(c.width, 22);
    PrintText("x", false);
    ToggleKeyLine();
    EXPECT_EQ(RowText(22), c.row);
    EXPECT_EQ(Here(), (Cursor{1, 2})) << "drawing row R does not move the cursor";
    ToggleKeyLine();
    EXPECT_EQ(RowText(22), "");
    ToggleKeyLine();
    ClearScreen();
    EXPECT_EQ(RowText(22), c.row) << "ClearScreen redraws row R";
    EXPECT_EQ(RowText(1), "");
  }
}

// Prints text at the cursor and tells where the cursor went.
Cursor After(const std::string& text) {
  PrintText(text, false);
  return Here();
}

TEST(ConsoleModel, ControlBytesOnTheDisplay) {
  struct Case {
    Cursor from;
    std::string text;
    Cursor to;
  };
  // A tab from column 74 would stop at 81 and so leaves a pending wrap. 1Ch to 1Fh move right,
  // left, up and down; right and left pass over the row's end to the neighbouring row. At the edge
  // of the window and on row 25 the cursor stays put, and nothing scrolls.
  const Case cases[] = {
      {{5, 10}, "\b", {5, 9}},       {{5, 1}, "\b", {5, 1}},        {{5, 1}, "\t", {5, 9}},
      {{5, 8}, "\t", {5, 9}},        {{5, 9}, "\t", {5, 17}},       {{5, 74}, "\t", {5, 81}},
      {{5, 10}, "\n", {6, 1}},       {{5, 10}, "\r", {6, 1}},       {{5, 10}, "\v", {1, 1}},
      {{5, 10}, "\x1C", {5, 11}},    {{5, 80}, "\x1C", {6, 1}},     {{24, 80}, "\x1C", {24, 80}},
      {{25, 80}, "\x1C", {25, 80}},  {{5, 10}, "\x1D", {5, 9}},     {{5, 1}, "\x1D", {4, 80}},
      {{1, 1}, "\x1D", {1, 1}},      {{25, 1}, "\x1D", {25, 1}},    {{5, 10}, "\x1E", {4, 10}},
      {{1, 10}, "\x1E", {1, 10}},    {{25, 10}, "\x1E", {25, 10}},  {{5, 10}, "\x1F", {6, 10}},
      {{24, 10}, "\x1F", {24, 10}},  {{25, 10}, "\x1F", {25, 10}},  {{23, 10}, "\x1F", {24, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int(c.text[0]) << " from " << c.from);
    OnScreen();
    MoveCursor(c.from.row, c.from.column);
    EXPECT_EQ(After(c.text), c.to);
  }
  // Backspace blanks the cell it goes back to; tab writes blanks.
  OnScreen();
  PrintText("abcdef\b\b", false);
  EXPECT_EQ(RowText(1), "abcd");
  PrintText("\tZ", false);
  EXPECT_EQ(RowText(1), "abcd    Z");
  // Form feed clears the screen.
  PrintText("\fnew", false);
  EXPECT_EQ(RowText(1), "new");
  EXPECT_EQ(Here(), (Cursor{1, 4}));
  // The bytes 0 to 6 and 14 to 27 are printable symbols; 28 to 31 are not.
  OnScreen();
  const std::string symbols("\x00\x01\x06\x0E\x1A\x1B\x7F\xDA", 8);
  PrintText(symbols, false);
  EXPECT_EQ(RowText(1), symbols);
  EXPECT_EQ(Here(), (Cursor{1, 9}));
}

TEST(ConsoleModel, WhileEchoingOnly13IsAControlByte) {
  OnScreen();
  SetEchoState(EchoState::Typing);
  // While echoing, each of these bytes takes a cell as a symbol, even those that otherwise move
  // the cursor.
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

TEST(ConsoleModel, DestinationOfEchoWithRedirectedOutput) {
  // Standard input the console: typing shows on the display only, accepting
  // goes to the stream.
  Redirected(true);
  PrintText("PROMPT:", false);
  SetEchoState(EchoState::Typing);
  PutByte('a');
  PutByte('b');
  // This line end goes where the typing goes: it moves the display cursor to row 2 and puts
  // nothing in the stream.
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

TEST(ConsoleModel, CursorLeft) {
  OnScreen();
  MoveCursor(5, 3);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{5, 2}));
  MoveCursor(5, 1);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{4, 80}));
  MoveCursor(1, 1);
  PrintText(std::string(80, 'a'), false);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{1, 80})) << "from a pending wrap back to column C";
  Redirected(false);
  MoveCursor(5, 3);
  CursorLeft();
  EXPECT_EQ(Here(), (Cursor{5, 3})) << "no console at all: nothing";
}

TEST(ConsoleModel, MoveCursorAcceptsTheScreen) {
  struct Case {
    int width, height, row, column;
    bool keyLine;
  };
  // The last row is accepted as long as the key line is off; with it the limit is the row above,
  // 24 of 25 or 21 of 22.
  for (const Case& c : {Case{80, 25, 7, 1, false}, Case{80, 25, 20, 1, true}, Case{80, 25, 25, 1, false},
                        Case{80, 25, 24, 80, true}, Case{40, 22, 22, 40, false}, Case{40, 22, 21, 1, true},
                        Case{100, 30, 30, 100, false}, Case{80, 20, 20, 1, false}}) {
    OnScreen(c.width, c.height);
    if (c.keyLine) ToggleKeyLine();
    MoveCursor(c.row, c.column);
    EXPECT_EQ(Here(), (Cursor{c.row, c.column}));
  }
}

TEST(ConsoleModelDeathTest, MoveCursorRefusesWhatIsOffTheScreen) {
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
    // MoveCursor is expected to end the process with status 1. EXPECT_EXIT runs it in a child
    // process, so the loop goes on to the next case.
    EXPECT_EXIT(MoveCursor(c.row, c.column), testing::ExitedWithCode(1), "");
  }
}

TEST(ConsoleModel, WrapAndScrollOnOtherSizes) {
  OnScreen(100, 30);
  PrintText(std::string(101, 'w'), false);
  EXPECT_EQ(Here(), (Cursor{2, 2}));
  OnScreen(40, 22);
  // The first 20 lines take the cursor to row 21, the bottom of the window. The line ends after
  // "20" and "21" then scroll once each, which removes "0" and "1".
  for (int i = 0; i < 22; ++i) PrintText(std::to_string(i), true);
  EXPECT_EQ(RowText(1), "2") << "two lines scrolled off the 21-row window";
  EXPECT_EQ(RowText(20), "21");
  EXPECT_EQ(Here(), (Cursor{21, 1}));
}

TEST(ConsoleModel, DirectWritesLeaveTheCursor) {
  OnScreen();
  PrintText("text", false);
  WriteDirect("File");
  WriteDirect(" not found");
  EXPECT_EQ(Here(), (Cursor{1, 5}));
  // The second write starts at column 9, where the first one ended, though the model's cursor
  // still stands at column 5.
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
  // The 75 letters leave stream column 76, where 5 bytes just fit. Were the seven bytes of the
  // message counted, a line end would come first.
  PrintText("12345", false);
  EXPECT_EQ(TakeStreamBytes(), std::string(75, 'a') + "\amessage12345");
  DirectLineEnd();
  EXPECT_EQ(TakeStreamBytes(), "\r\n");
  EXPECT_EQ(Here(), (Cursor{2, 1}));
}

TEST(ConsoleModel, ReportAtTheWindowBottomKeepsItsLines) {
  // A report begins and ends with a line end, and the key prompt follows
  // after an empty row: on the last row of the window this scrolls.
  OnScreen();
  // The cursor stays on row 24, so each of the four line ends below scrolls by one. The first text
  // rises by four to row 20, the message by three to row 21, and the prompt by one to row 23.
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
