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

}  // namespace
