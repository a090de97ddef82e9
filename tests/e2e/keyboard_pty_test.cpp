// Line input at a terminal: kaldo without arguments in a pseudo-terminal,
// its screen read back from the emulator.
#include <gtest/gtest.h>
#include <vterm.h>

#include <functional>
#include <string>

#include "support/pty_screen.h"
#include "support/run_binary.h"

namespace {

using kaldo_test::Position;
using kaldo_test::PtyOptions;
using kaldo_test::PtySession;

constexpr int kPromptRow = 20;  // after the banner, an empty row and the syntax screen
const std::string kUp = "\x1b[A", kLeft = "\x1b[D", kHome = "\x1b[H", kIns = "\x1b[2~";

bool WaitUntil(PtySession& s, const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    s.Pump(20);
  }
  return done();
}

// Types keys and waits until the prompt row shows `row` with the cursor at `cursor`.
void TypeAndExpect(PtySession& s, const std::string& keys, const std::string& row, Position cursor) {
  s.Send(keys);
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Row(kPromptRow) == row && s.Cursor() == cursor; }))
      << "row: " << s.Row(kPromptRow) << "\n" << s.Screen();
}

void WaitForPrompt(PtySession& s) {
  ASSERT_TRUE(s.WaitForText("SOURCE FILENAME:")) << s.Screen();
  ASSERT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{kPromptRow, 17}; })) << s.Screen();
}

TEST(KeyboardPty, TypingAndEditingWithCursorShapes) {
  PtySession s({});
  WaitForPrompt(s);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

  TypeAndExpect(s, "abc", "SOURCE FILENAME:abc", {kPromptRow, 20});
  TypeAndExpect(s, kLeft + kLeft, "SOURCE FILENAME:abc", {kPromptRow, 18});
  s.Send(kIns);
  EXPECT_TRUE(WaitUntil(s, [&] { return s.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  TypeAndExpect(s, "X", "SOURCE FILENAME:aXbc", {kPromptRow, 19});
  TypeAndExpect(s, kHome, "SOURCE FILENAME:aXbc", {kPromptRow, 17});
  EXPECT_TRUE(WaitUntil(s, [&] { return s.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  TypeAndExpect(s, "\x1b[3~", "SOURCE FILENAME:Xbc", {kPromptRow, 17});  // Del
  TypeAndExpect(s, "\x1b[F\x7f", "SOURCE FILENAME:Xb", {kPromptRow, 19});  // End, Backspace
  TypeAndExpect(s, "\x1b", "SOURCE FILENAME:", {kPromptRow, 17});       // a lone Esc
  TypeAndExpect(s, "in.txt" + kUp, "SOURCE FILENAME:in.txt", {kPromptRow, 23});  // Up: refused

  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("SOURCE CODEPAGE:")) << s.Screen();
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:in.txt");
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{kPromptRow + 1, 17}; })) << s.Screen();
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(kPromptRow + 1), "SOURCE CODEPAGE:");
}

TEST(KeyboardPty, CtrlTShowsTheKeyLine) {
  PtySession s({});
  WaitForPrompt(s);
  EXPECT_EQ(s.Row(25), "");
  s.Send("ab\x14");
  EXPECT_TRUE(WaitUntil(s, [&] {
    return s.Row(25) == "1       2       3       4       5       6       7       8       9       10";
  })) << s.Screen();
  TypeAndExpect(s, "c", "SOURCE FILENAME:abc", {kPromptRow, 20});
  s.Send("\x14");
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Row(25).empty(); })) << s.Screen();
  s.Send("\x14\x1b\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Row(25), "");  // given back at the end
}

TEST(KeyboardPty, CtrlCBreaksAfterTheTypedText) {
  PtySession s({});
  WaitForPrompt(s);
  s.Send("ABC" + kLeft + kLeft + "\x03");
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:ABC*Break*");
  EXPECT_EQ(s.Row(kPromptRow + 1), "Hit any key to return to system");
  EXPECT_FALSE(s.CursorVisible());  // shown only while a line is read
  s.Pump(400);  // keys typed before the prompt's pause is over are discarded
  s.Send("x");
  EXPECT_EQ(s.WaitForExit(), 130);
  EXPECT_EQ(s.Row(kPromptRow + 1), "Hit any key to return to system");
}

// A line that ends exactly in the last column leaves the cursor on the next
// row; after Enter the next output starts one row lower still.
TEST(KeyboardPty, LineEndingInTheLastColumn) {
  PtySession s({});
  WaitForPrompt(s);
  const std::string answer(64, 'n');
  s.Send(answer);
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{kPromptRow + 1, 1}; })) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("SOURCE CODEPAGE:")) << s.Screen();
  EXPECT_EQ(s.Row(kPromptRow), "SOURCE FILENAME:" + answer);
  EXPECT_EQ(s.Row(kPromptRow + 1), "");
  EXPECT_EQ(s.Row(kPromptRow + 2), "SOURCE CODEPAGE:");
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// Accepted with the edit position on its first row, a two-row line: the next
// output is written over the rest of it.
TEST(KeyboardPty, LongLineAcceptedOnItsFirstRow) {
  PtySession s({});
  WaitForPrompt(s);
  const std::string answer(64, 'a');
  s.Send(answer + "bcdefgh" + kHome);
  EXPECT_TRUE(WaitUntil(s, [&] {
    return s.Row(kPromptRow + 1) == "bcdefgh" && s.Cursor() == Position{kPromptRow, 17};
  })) << s.Screen();
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("SOURCE CODEPAGE:")) << s.Screen();
  EXPECT_EQ(s.Row(kPromptRow + 1), "SOURCE CODEPAGE:");
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// Standard output to a file: the prompt goes into the file, the typed name is
// shown on the terminal while typing and written after the prompt at Enter.
TEST(KeyboardPty, OutputRedirectedWhileTyping) {
  kaldo_test::TempDir dir;
  PtySession s({}, {.stdoutPath = dir.Path("out")});
  s.Send("abc" + kLeft);
  ASSERT_TRUE(WaitUntil(s, [&] { return s.Row(1) == "abc" && s.Cursor() == Position{1, 3}; })) << s.Screen();
  s.Send("\r");
  EXPECT_TRUE(WaitUntil(s, [&] { return s.Cursor() == Position{2, 1}; })) << s.Screen();
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  const std::string out = dir.Read("out");
  EXPECT_NE(out.find("\r\nSOURCE FILENAME:cabc\r\nSOURCE CODEPAGE:\r\n"), std::string::npos) << out;
  EXPECT_EQ(s.Row(1), "abc");
}

// The terminal going away while a line is read ends the run by its signal; it does not spin.
TEST(KeyboardPty, HangupWhileReading) {
  PtySession s({});
  WaitForPrompt(s);
  s.Send("abc");
  s.Pump(100);
  s.Hangup();
  const int status = s.WaitForExit(5000);
  EXPECT_EQ(status, 128 + SIGHUP);
}

}  // namespace
