// The real binary on a pseudo-terminal in other locales and on a dumb
// terminal: the glyphs in the locale's character set, and no escape
// sequence where the terminal has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/run_binary.h"

using kaldo_test::PtyOptions;
using kaldo_test::PtySession;
using kaldo_test::RunKaldo;
using kaldo_test::TempDir;

namespace {

const std::string kBoxRow = "THEN THE LINEDRAWCHARACTERS ";

bool AllAscii(const std::string& bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A name that is not found, so that the conversion screen stays up under
// the report: row 3 shows it.
void ShowMissingName(PtySession& s) {
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  s.Pump(300);
  s.Send("x");
  EXPECT_EQ(s.WaitForExit(), 1);
}

// In the C locale every glyph is ASCII: box pieces as their stand-ins, a
// Cyrillic letter of a name as "?", a symbol as "?".
TEST(TerminalLocale, CLocaleWritesAsciiOnly) {
  {
    PtySession s({"/CP"}, {.env = {"LANG=C"}});
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(s.Row(13), kBoxRow + "+++++++++|-");
    EXPECT_TRUE(AllAscii(s.Output()));
  }
  TempDir dir;
  PtySession s({"\xd0\xb6\xd1\x8f\x01.txt,850,b.txt,852"}, {.cwd = dir.Path(), .env = {"LANG=C"}});
  ShowMissingName(s);
  EXPECT_EQ(s.Row(3), "CONVERTING FILE ???.TXT IN CODEPAGE 850");
  EXPECT_TRUE(AllAscii(s.Output()));
}

// A locale of its own in KOI8-R, made in the test's directory: the box
// pieces as KOI8-R's own, a Cyrillic name converted to KOI8-R, and what
// KOI8-R lacks as its stand-in.
TEST(TerminalLocale, Koi8LocaleGetsKoi8Glyphs) {
  TempDir locales;
  const auto made = RunKaldo({"-c", "localedef -i ru_RU -f KOI8-R \"$0\" 2>&1", locales.Path("ru_RU.KOI8-R")},
                             {.program = "/bin/sh"});
  if (!locales.Exists("ru_RU.KOI8-R/LC_CTYPE"))
    GTEST_SKIP() << "localedef cannot make a KOI8-R locale here: " << made.out;
  const std::vector<std::string> env = {"LANG=ru_RU.KOI8-R", "LOCPATH=" + locales.Path()};
  {
    PtySession s({"/CP"}, {.env = env});
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_NE(s.Output().find(kBoxRow + "\x82\x88\x83\x86\x8A\x87\x84\x89\x85\x81\x80"), std::string::npos)
        << s.Output();
  }
  TempDir dir;
  // ж and я as UTF-8, then a smiley (code page 437's byte 1) that KOI8-R lacks.
  PtySession s({"\xd0\xb6\xd1\x8f\x01.txt,850,b.txt,852"}, {.cwd = dir.Path(), .env = env});
  ShowMissingName(s);
  EXPECT_NE(s.Output().find("CONVERTING FILE \xD6\xD1?.TXT IN CODEPAGE 850"), std::string::npos) << s.Output();
}


// ---- A terminal without cursor addressing

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// What a dumb terminal got: no escape byte, and the lines in their order.
void ExpectLines(const PtySession& s, const std::vector<std::string>& lines) {
  EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << s.Output();
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = s.Output().find(line, at);
    ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" after byte " << at << " in:\n" << s.Output();
    at = found + line.size();
  }
}

TEST(DumbTerminal, SyntaxScreenLineByLine) {
  for (const char* term : {"TERM=dumb", "TERM"}) {
    SCOPED_TRACE(term);
    PtySession s({"/?"}, {.env = {term}});
    EXPECT_EQ(s.WaitForExit(), 0);
    ExpectLines(s, {"KALDO CODEPAGE CONVERTER VER 1.10\r\n\r\nSYNTAX:  KALDO SOURCE.EXT,CP,DEST.EXT,CP\r\n",
                    "THE SOURCE AND DESTINATIONFILES CAN BE ENTERED WITH FULL PATHNAMES\r\n"});
    EXPECT_EQ(Count(s.Output(), "SYNTAX:"), 1u);
    // The screen ends with a blank row, the cursor below it.
    EXPECT_TRUE(s.Output().ends_with("PATHNAMES\r\n\r\n")) << s.Output();
  }
}

// The line count is written once, at the end, over thousands of lines.
TEST(DumbTerminal, ConversionCountOnlyAtTheEnd) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 3000; ++i) source += "line\r\n";
  dir.Write("a.txt", source);
  PtySession s({"a.txt,850,b.txt,852"}, {.cwd = dir.Path(), .env = {"TERM=dumb"}});
  EXPECT_EQ(s.WaitForExit(), 0);
  ExpectLines(s, {"KALDO CODEPAGE CONVERTER VER 1.10\r\n\r\nCONVERTING FILE A.TXT IN CODEPAGE 850\r\n"
                  "TO FILE B.TXT IN CODEPAGE 852 ...\r\n\r\nLINE #: 3000\r\n\r\nDONE.\r\n"});
  EXPECT_EQ(Count(s.Output(), "KALDO CODEPAGE"), 1u);
  EXPECT_EQ(Count(s.Output(), "LINE #:"), 1u);
  EXPECT_EQ(dir.Read("b.txt"), source);
}

// The prompts are shown as far as the cursor while the answers are typed,
// corrections with backspaces; the last answer is finished before the
// conversion screen.
TEST(DumbTerminal, DialogueLineByLine) {
  TempDir dir;
  dir.Write("in.txt", "\x80\r\n");
  PtySession s({}, {.cwd = dir.Path(), .env = {"TERM"}});
  for (const auto& [prompt, keys] : std::vector<std::pair<std::string, std::string>>{
           {"SOURCE FILENAME:", "in.txx\x7ft\r"},
           {"SOURCE CODEPAGE:", "1\r"},
           {"DESTINATION FILENAME:", "xut.txt\x1b[Ho\r"},
           {"DESTINATION CODEPAGE:", "1250\r"}}) {
    ASSERT_TRUE(s.WaitForText(prompt)) << s.Screen();
    s.Send(keys);
  }
  EXPECT_EQ(s.WaitForExit(), 0);
  for (const char* row : {"SOURCE FILENAME:in.txt", "SOURCE CODEPAGE:1", "DESTINATION FILENAME:out.txt",
                          "DESTINATION CODEPAGE:1250"})
    EXPECT_NE(s.Screen().find(row), std::string::npos) << row << " in\n" << s.Screen();
  ExpectLines(s, {"SYNTAX:", "SOURCE FILENAME:", "SOURCE CODEPAGE:", "DESTINATION FILENAME:",
                  "DESTINATION CODEPAGE:", "KALDO CODEPAGE CONVERTER VER 1.10\r\n",
                  "CONVERTING FILE in.txt IN CODEPAGE 1\r\nTO FILE out.txt IN CODEPAGE 1250 ...\r\n",
                  "LINE #: 1\r\n\r\nDONE.\r\n"});
  EXPECT_EQ(Count(s.Output(), "LINE #:"), 1u);
  EXPECT_EQ(dir.Read("out.txt"), "\xC0\r\n");
}

TEST(DumbTerminal, FatalReport) {
  TempDir dir;
  PtySession s({"none.txt,850,b.txt,852"}, {.cwd = dir.Path(), .env = {"TERM=dumb"}});
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen();
  s.Pump(300);
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 1);
  ExpectLines(s, {"TO FILE B.TXT IN CODEPAGE 852 ...\r\n\r\n", "File not found in module KALDO    at address ",
                  "\r\n\r\nHit any key to return to system\r\n"});
  EXPECT_EQ(Count(s.Output(), "File not found"), 1u);
}

// Answers read from redirected input, then its end: the report at the foot
// of the window scrolls it, and every row reaches the terminal once first.
TEST(DumbTerminal, ReportAtTheFootOfTheWindow) {
  PtySession s({}, {.env = {"TERM=dumb"}, .stdinBytes = std::string("abc\r\n850\r\nb.txt\r\n")});
  EXPECT_EQ(s.WaitForExit(), 1);
  ExpectLines(s, {"PATHNAMES\r\n\r\nSOURCE FILENAME:abc\r\nSOURCE CODEPAGE:850\r\nDESTINATION FILENAME:b.txt\r\n"
                  "DESTINATION CODEPAGE:\r\nInput past end of file in module KALDO    at address "});
  EXPECT_EQ(Count(s.Output(), "SOURCE FILENAME:"), 1u);
  EXPECT_EQ(Count(s.Output(), "Input past end"), 1u);
}

}  // namespace
