// The real binary with UTF-16 (code 1200) text: the byte order mark, line
// ends as units, the code names.
#include <gtest/gtest.h>

#include <string>

#include "support/iconv_oracle.h"
#include "support/run_binary.h"

namespace {

using namespace std::string_literals;
using kaldo_test::Iconv;
using kaldo_test::RunKaldo;
using kaldo_test::TempDir;

kaldo_test::RunOptions In(const TempDir& dir) { return kaldo_test::RunOptions{.cwd = dir.Path()}; }

std::string Utf16Le(const char* from, const std::string& text) { return Iconv(from, "UTF-16LE", text).value(); }

// Code 1 into 1200: FF FE once, then each line and its line end as units;
// no line, no mark.
TEST(Utf16Text, IntoUtf16WithAByteOrderMark) {
  const std::string lines = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n\r\nline\rlast";  // Привет, мир!
  struct Case {
    std::string what, option, in, out;
  } cases[] = {
      {"CR LF", "--crlf", lines, "\xFF\xFE"s + Utf16Le("CP866", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n\r\nline\r\nlast\r\n")},
      {"LF", "--lf", lines, "\xFF\xFE"s + Utf16Le("CP866", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\n\nline\nlast\n")},
      {"an empty line", "--", "\r\n", "\xFF\xFE\r\0\n\0"s},
      {"no line", "--", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", c.in);
    dir.Write("b.txt", "old content");
    const auto run = RunKaldo({c.option, "a.txt,cp866,b.txt,utf-16"}, In(dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Read("b.txt"), c.out);
  }
}


// UTF-16 of the text as iconv writes it: little-endian, or big-endian after
// FE FF, or little-endian after FF FE.
std::string Units(const std::string& utf8, const std::string& order) {
  if (order == "LE") return Utf16Le("UTF-8", utf8);
  if (order == "BE") return "\xFE\xFF"s + Iconv("UTF-8", "UTF-16BE", utf8).value();
  return "\xFF\xFE"s + Utf16Le("UTF-8", utf8);
}

// 1200 into 1251, 1208 and 1200 in every order: the mark dropped, the
// characters by their meaning (a surrogate pair one character), the line
// ends CR LF and CR units, an LF unit (and a byte 0Ah within a unit: Њ is
// 0A 04) inside the line, a NUL unit dropped, U+001A the end of the data
// (only NUL and U+001A units after it).
TEST(Utf16Text, FromUtf16InEitherOrder) {
  const std::string text = "Привет, Њ\r\nмир\rl\nf\0x\r\n\xF0\x9F\x98\x80 \x1A\0\x1A"s;
  const std::string lines = "Привет, Њ\r\nмир\r\nl\nfx\r\n\xF0\x9F\x98\x80 \r\n";
  const struct {
    std::string code, out;
  } into[] = {
      {"1251", Iconv("UTF-8", "CP1251", "Привет, Њ\r\nмир\r\nl\nfx\r\n? \r\n").value()},
      {"utf8", lines},
      {"1200", "\xFF\xFE"s + Utf16Le("UTF-8", lines)},
  };
  for (const std::string order : {"LE", "BE", "LE with a mark"}) {
    for (const auto& c : into) {
      SCOPED_TRACE(order + " into " + c.code);
      TempDir dir;
      dir.Write("a.txt", Units(text, order));
      const auto run = RunKaldo({"a.txt,1200,b.txt," + c.code}, In(dir));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(dir.Read("b.txt"), c.out);
    }
  }
}

// With --lf an LF unit ends a line too; an unpaired surrogate and an odd
// last byte are each "?".
TEST(Utf16Text, LineFeedsAndUnitsThatAreNoCharacters) {
  TempDir dir;
  dir.Write("a.txt", "\xFF\xFE" "a\0\n\0\x3D\xD8" "b\0\x00\xDE\r\0c"s);
  const auto run = RunKaldo({"--lf", "a.txt,1200,b.txt,1251"}, In(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("b.txt"), "a\n?b?\n?\n");
}

// A line may hold 32766 units, Latin or Cyrillic (2 x 32766 bytes; its UTF-8
// up to 65532 bytes); one more unit is "Illegal function call". Into an
// 8-bit code the converted line is limited as ever.
TEST(Utf16Text, TheLongestLine) {
  for (const std::string letter : {"a", "ж", "€"}) {
    SCOPED_TRACE(letter);
    std::string longest;
    for (std::size_t i = 0; i < 32766; ++i) longest += letter;
    for (const bool over : {false, true}) {
      TempDir dir;
      dir.Write("a.txt", Units("short\r\n" + longest + (over ? letter : "") + "\r\n", "LE"));
      const auto run = RunKaldo({"a.txt,1200,b.txt,1208"}, In(dir));
      EXPECT_EQ(run.status, over ? 1 : 0);
      EXPECT_EQ(dir.Read("b.txt"), over ? "short\r\n" : "short\r\n" + longest + "\r\n");
      if (over) {
        EXPECT_EQ(run.err, "kaldo: Illegal function call: a.txt\n");
      }
    }
  }
  TempDir dir;
  dir.Write("a.txt", Units(std::string(32767, 'a'), "LE"));
  EXPECT_EQ(RunKaldo({"a.txt,1200,b.txt,1"}, In(dir)).status, 1);
}

// Every byte of code 1 but the line rules' own, into 1200 and back, byte for
// byte.
TEST(Utf16Text, Code1ThroughUtf16AndBack) {
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != 0 && b != 0x1A) bytes += static_cast<char>(b);
  const std::string lines = bytes + "\r\n" + bytes.substr(100) + "\r\n";
  TempDir dir;
  dir.Write("a.txt", lines);
  ASSERT_EQ(RunKaldo({"a.txt,1,b.txt,1200"}, In(dir)).status, 0);
  ASSERT_EQ(RunKaldo({"b.txt,1200,c.txt,1"}, In(dir)).status, 0);
  EXPECT_EQ(dir.Read("c.txt"), lines);
}

// Without options the first block's units tell LF text: LF units alone give
// LF ends (as units into 1200), any CR unit or no LF unit (a byte 0Ah within
// Њ is none) CR LF ends. Data after the unit U+001A is refused, a byte 1Ah
// within К (1A 04) is none.
TEST(Utf16Text, LineEndsAndTheEndOfDataToldByUnits) {
  struct Case {
    std::string what, in, into, out;
    int status;
  } cases[] = {
      {"LF units into 1200", "мир\nl\n", "1200", "\xFF\xFE"s + Utf16Le("UTF-8", "мир\nl\n"), 0},
      {"LF units into 1251", "мир\nl\n", "1251", "\xEC\xE8\xF0\nl\n", 0},
      {"a CR unit too", "мир\nl\r\n", "1200", "\xFF\xFE"s + Utf16Le("UTF-8", "мир\nl\r\n"), 0},
      {"Њ, no LF unit", "ЊЊ", "1200", "\xFF\xFE"s + Utf16Le("UTF-8", "ЊЊ\r\n"), 0},
      {"К is no end", "К\r\nК", "1251", "\xCA\r\n\xCA\r\n", 0},
      {"data after U+001A", "К\r\n\x1A" "x", "1251", "\xCA\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", Utf16Le("UTF-8", c.in));
    const auto run = RunKaldo({"a.txt,1200,b.txt," + c.into}, In(dir));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(dir.Read("b.txt"), c.out);
    if (c.status != 0) {
      EXPECT_EQ(run.err, "kaldo: Bad file mode: a.txt (data after the end-of-file byte 1Ah)\n");
    }
  }
}

// Into an 8-bit code the "?" of a character it lacks and of a unit that is no
// character are counted and told on standard error; a mark takes its plain
// form, uncounted. With --strict an unpaired surrogate is the byte FFh.
TEST(Utf16Text, WhatTheDestinationLacksIsCounted) {
  TempDir dir;
  dir.Write("a.txt", "\xFF\xFE"s + Utf16Le("UTF-8", "«мир» €\r\n") + "\x3D\xD8" "a\0\r\0"s);
  const auto run = RunKaldo({"a.txt,1200,b.txt,1251"}, In(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("b.txt"), "\xAB\xEC\xE8\xF0\xBB \x88\r\n?a\r\n");
  EXPECT_EQ(run.err, "kaldo: 1 character not in CP1251 written as \"?\": b.txt\n");
  const auto into866 = RunKaldo({"a.txt,1200,c.txt,1"}, In(dir));
  EXPECT_EQ(into866.status, 0) << into866.err;
  EXPECT_EQ(dir.Read("c.txt"), "\"\xAC\xA8\xE0\" ?\r\n?a\r\n");
  EXPECT_EQ(into866.err, "kaldo: 2 characters not in ALTERNATE RUSSIAN written as \"?\": c.txt\n");
  const auto strict = RunKaldo({"--strict", "a.txt,1200,d.txt,1251"}, In(dir));
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "kaldo: Illegal function call: a.txt (line 2: byte FFh not in CP1251)\n");
  // Into UTF-8 and UTF-16 only the unpaired surrogate is lacking; so is each
  // byte of ill-formed UTF-8 into UTF-16.
  const auto into8 = RunKaldo({"a.txt,1200,e.txt,1208"}, In(dir));
  EXPECT_EQ(into8.status, 0) << into8.err;
  EXPECT_EQ(dir.Read("e.txt"), "«мир» €\r\n?a\r\n");
  EXPECT_EQ(into8.err, "kaldo: 1 character not in UTF-8 written as \"?\": e.txt\n");
  const auto into16 = RunKaldo({"a.txt,1200,f.txt,1200"}, In(dir));
  EXPECT_EQ(into16.status, 0) << into16.err;
  EXPECT_EQ(into16.err, "kaldo: 1 character not in UTF-16 written as \"?\": f.txt\n");
  dir.Write("g.txt", "a\xC3(\xFF\r\n");
  const auto fromBad8 = RunKaldo({"g.txt,1208,h.txt,1200"}, In(dir));
  EXPECT_EQ(fromBad8.status, 0) << fromBad8.err;
  EXPECT_EQ(dir.Read("h.txt"), "\xFF\xFE" + Utf16Le("UTF-8", "a?(?\r\n"));
  EXPECT_EQ(fromBad8.err, "kaldo: 2 characters not in UTF-16 written as \"?\": h.txt\n");
}

}  // namespace
