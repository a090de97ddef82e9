// Lines into and out of UTF-8 (code 1208).
#include "convert/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/line_conversion.h"
#include "convert/utf8_by_rules.h"
#include "support/iconv_oracle.h"
#include "support/scan_ways.h"

namespace kaldo {
namespace {

using namespace std::string_view_literals;

std::string Convert(CodeNumber source, CodeNumber destination, std::string_view line) {
  LineConverter converter = BuildConverter(source, destination, TableFor(source), TableFor(destination));
  return std::string(ConvertLine(converter, line));
}

std::string Byte(unsigned b) { return std::string(1, static_cast<char>(b)); }

std::string Utf8(char32_t c) {
  char form[4];
  return std::string(form, EncodeUtf8(c, form));
}

// Every character but the surrogates, each of its forms cut short (no fault
// only at the end of bytes cut from more), and the overlong forms of the
// characters whose form is shortest.
TEST(Utf8, EveryCharacterDecodesAsItIsEncoded) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string form = Utf8(c);
    char32_t decoded = 0;
    ASSERT_EQ(DecodeUtf8(form, decoded), form.size()) << static_cast<unsigned>(c);
    ASSERT_EQ(decoded, c);
    ASSERT_TRUE(IsWellFormedUtf8(form, false));
    for (std::size_t cut = 1; cut < form.size(); ++cut) {
      ASSERT_EQ(DecodeUtf8(form.substr(0, cut), decoded), 0u) << static_cast<unsigned>(c);
      ASSERT_TRUE(IsWellFormedUtf8("a" + form.substr(0, cut), true)) << static_cast<unsigned>(c);
      ASSERT_FALSE(IsWellFormedUtf8("a" + form.substr(0, cut), false)) << static_cast<unsigned>(c);
    }
  }
  char32_t decoded = 0;
  for (const std::string_view overlong : {"\xC0\x80"sv, "\xC1\xBF"sv, "\xE0\x9F\xBF"sv, "\xF0\x8F\xBF\xBF"sv})
    EXPECT_EQ(DecodeUtf8(overlong, decoded), 0u);
}

TEST(IsWellFormedUtf8, AsciiAndWholeSequencesOnly) {
  EXPECT_TRUE(IsWellFormedUtf8("", false));
  EXPECT_TRUE(IsWellFormedUtf8("plain ASCII\r\n", false));
  EXPECT_TRUE(IsWellFormedUtf8("\xD0\x94\xD0\xB0 \xE2\x80\x94 \xF0\x9F\x98\x80", false));
  EXPECT_FALSE(IsWellFormedUtf8("\xC4\xEE\xE1\xFA\xF0", false));  // 8-bit Cyrillic
  EXPECT_FALSE(IsWellFormedUtf8("\xC0\xAF", false));              // overlong
  EXPECT_FALSE(IsWellFormedUtf8("\xED\xA0\x80", false));          // surrogate
  // A sequence cut at the end is a fault unless the bytes are cut from more.
  EXPECT_FALSE(IsWellFormedUtf8("ok \xE2\x80", false));
  EXPECT_TRUE(IsWellFormedUtf8("ok \xE2\x80", true));
  EXPECT_TRUE(IsWellFormedUtf8("ok \xF0\x9F", true));
  EXPECT_FALSE(IsWellFormedUtf8("ok \xE2\x80 \xE2", true));
  EXPECT_FALSE(IsWellFormedUtf8("ok \xC0", true));
}

struct Case {
  std::string_view what, line, expected;
};

// Into code 1251: each byte that begins no well-formed sequence is one "?";
// a well-formed character the code lacks is one "?" too.
TEST(Utf8, IllFormedBytesAreEachOneQuestionMark) {
  const Case cases[] = {
      {"stray continuation", "a\x80\xBF" "b", "a??b"},
      {"overlong", "\xC0\xAF\xC1\xBF", "????"},
      {"overlong of three", "\xE0\x80\xAF", "???"},
      {"overlong of four", "\xF0\x80\x80\xAF", "????"},
      {"surrogate", "\xED\xA0\x80\xED\xBF\xBF", "??????"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"no lead byte", "\xF5\x80\xFE\xFF", "????"},
      {"cut by the line end", "\xD0\x9F\xD0", "\xCF?"},
      {"cut by the line end, three", "\xE2\x80", "??"},
      {"cut by another character", "\xD0" "A\xE2\x80\xD0\x9F", "?A??\xCF"},
      {"a character the code lacks", "\xF0\x9F\x98\x80\xE2\x94\x8C", "??"},
      {"a byte order mark inside a line", "a\xEF\xBB\xBF" "b", "a?b"},
      {"letters and quotes", "\xE2\x80\x9E\xD0\xB4\xD0\xB0\xE2\x80\x9C \xD1\x8B\xD0\x81", "\x84\xE4\xE0\x93 \xFB\xA8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(kUtf8Code, 1251, c.line), c.expected) << c.what;
}

// The characters of the table positions, as the syntax and /CP screens
// list them; code 4's position 66 is its No sign.
std::u32string PositionCharacters(CodeNumber code) {
  const std::u32string capitals = U"УЕИШЩКСДЗЦЬЯАОЖГТНВМЧЮЙЪЭФХПРЛБ";
  std::u32string small = capitals;
  for (char32_t& c : small) c += U'а' - U'А';
  return U"?" + capitals + small + U"Ы#" + (code == 4 ? U"№" : U"#") + U"┌┬┐├┼┤└┴┘│─";
}

// The base page's name for iconv; code 7 is ASCII.
std::string PageName(CodeNumber code) {
  const std::string_view name = BasePageName(code);
  return name.empty() ? "ASCII" : std::string(name);
}

// Every byte of every built-in code into UTF-8: a table byte as the character
// of its lowest position, every other byte as iconv reads it in the base page
// (U+FFFD where it means nothing there); and back into the code.
TEST(Utf8, EveryByteOfEveryCodeAsTheBasePageHasIt) {
  const std::string replacement = Utf8(0xFFFD);
  for (const CodeNumber code : BuiltInCodes()) {
    const std::string page = PageName(code);
    if (!kaldo_test::IconvHas(page.c_str(), "UTF-8")) {
      ADD_FAILURE() << "iconv here lacks " << page;  // checked against the generated pages instead
      continue;
    }
    const std::string_view table = TableFor(code);
    const std::u32string characters = PositionCharacters(code);
    for (unsigned b = 0; b < 256; ++b) {
      SCOPED_TRACE("code " + std::to_string(code) + ", byte " + std::to_string(b));
      const std::size_t position = table.find(static_cast<char>(b));
      const std::optional<std::string> read = kaldo_test::Iconv(page.c_str(), "UTF-8", Byte(b));
      const std::string expected =
          position != std::string_view::npos ? Utf8(characters[position]) : read.value_or(replacement);
      const std::string utf8 = Convert(code, kUtf8Code, Byte(b));
      ASSERT_EQ(utf8, expected);
      // Back: a table byte as itself; every other byte as itself too unless
      // it means nothing ("?") or a character the table gives a byte of its
      // own.
      const std::size_t owner = characters.find(MeaningsOf(code, table)[b]);
      std::string back = Byte(b);
      if (position == std::string_view::npos && !read) back = "?";
      if (position == std::string_view::npos && owner != std::u32string::npos && table[owner] != '?')
        back = Byte(static_cast<unsigned char>(table[owner]));
      EXPECT_EQ(Convert(kUtf8Code, code, utf8), back);
    }
  }
}

TEST(Utf8, EqualCodesAndTableFiles) {
  LineConverter same = BuildConverter(kUtf8Code, kUtf8Code, "", "");
  EXPECT_EQ(same.kind, ConversionKind::kUnchanged);
  const std::string_view line = "\xEF\xBB\xBF\xD0\x9F\x80\xFF"sv;
  EXPECT_EQ(ConvertLine(same, line).data(), line.data());

  std::string custom(TableFor(1250));
  custom[13] = 'A';  // А at position 14
  LineConverter fromFile = BuildConverter(kTableFileCode, kUtf8Code, custom, "");
  EXPECT_EQ(ConvertLine(fromFile, "BA\xC0\xDB"), "B\xD0\x90\xEF\xBF\xBD\xD0\xAB");
  LineConverter intoFile = BuildConverter(kUtf8Code, kTableFileCode, "", custom);
  EXPECT_EQ(ConvertLine(intoFile, "BA\xD0\x90\xD0\xAB\xD1\x8B\xD0\xB0"), "B?A\xDB\xDB\xE0");
}

// Into 437: to code 850 first, then spelled.
TEST(Utf8, LatinDestinationGoesThroughCode850) {
  const Case cases[] = {
      {"ХЛЯБ", "\xD0\xA5\xD0\xBB\xD1\x8F\xD0\xB1", "CHLJAP"},
      {"ёж, Ы and ы lacking", "\xD1\x91\xD0\xB6, \xD0\xAB\xD1\x8B", "ESH, ??"},
      {"lacking and ill-formed", "\xD0\x80\xC0 \xE2\x94\x8C", "?? \xDA"},  // Ѐ, then C0h
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(kUtf8Code, kLatinCode, c.line), c.expected) << c.what;
}

// Windows-1251 text of letters, quotes, spaces and ASCII words, some long.
std::string RandomWindowsText(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> kind(0, 9), letter(0xC0, 0xFF), high(0x80, 0xFF), ascii(0x20, 0x7E);
  std::uniform_int_distribution<std::size_t> run(1, 80);
  std::string text;
  while (text.size() < size) {
    const int k = kind(random);
    if (k < 6) {
      text += static_cast<char>(letter(random));
    } else if (k < 8) {
      text += ' ';
    } else if (k < 9) {
      for (std::size_t n = run(random); n > 0; --n) text += static_cast<char>(ascii(random));
    } else {
      const int b = high(random);
      text += static_cast<char>(b == 0x98 ? 0x99 : b);
    }
  }
  text.resize(size);
  return text;
}

// Through every way of copying ASCII runs, lines of every length around the
// vector steps, at every alignment: as iconv has them, and back.
TEST(Utf8, LinesOfEveryLengthBothWaysAsIconvHasThem) {
  if (!kaldo_test::IconvHas("CP1251", "UTF-8")) GTEST_SKIP() << "iconv here lacks CP1251";
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(1251);
  const std::string text = RandomWindowsText(random, 2000);
  LineConverter into = BuildConverter(1251, kUtf8Code, TableFor(1251), "");
  LineConverter from = BuildConverter(kUtf8Code, 1251, "", TableFor(1251));
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    for (std::size_t length = 0; length < 300; length += length < 70 ? 1 : 37) {
      const std::string line = text.substr(length % 41, length);
      const std::string utf8(ConvertLine(into, line));
      ASSERT_EQ(utf8, kaldo_test::Iconv("CP1251", "UTF-8", line).value()) << "length " << length;
      ASSERT_EQ(ConvertLine(from, utf8), line) << "length " << length;
    }
  }
}

// UTF-8 text for the fast ways: Cyrillic letters and ASCII runs, with now
// and then another character of two, three or four bytes, or an ill-formed
// form (a lone continuation byte, a lead byte without its continuation, an
// overlong, a surrogate, a form beyond U+10FFFF, a byte that is never a
// lead), a Cyrillic lead byte last in the text in some.
std::string RandomUtf8(std::mt19937& random, std::size_t size) {
  static constexpr std::string_view kOthers[] = {
      "\xC2\xAB", "\xC3\xA9", "\xE2\x80\x94", "\xE2\x84\x96", "\xF0\x9F\x98\x80", "\xD2\x90", "\xCF\x80",
      "\x80",      "\xBF",      "\xD0",         "\xD1" "A",      "\xC0\xAF",         "\xE0\x80\xAF", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\xFF", "\xE2\x80", "\xEF\xBB\xBF", "\xE2\x80\xA6"};
  std::uniform_int_distribution<int> kind(0, 99), continuation(0x80, 0xBF), ascii(0x20, 0x7E);
  std::uniform_int_distribution<std::size_t> other(0, std::size(kOthers) - 1), run(1, 40);
  std::string text;
  while (text.size() < size) {
    const int k = kind(random);
    if (k < 70) {
      text += static_cast<char>(0xD0 + k % 2);
      text += static_cast<char>(continuation(random));
    } else if (k < 94) {
      for (std::size_t n = k < 90 ? 1 : run(random); n > 0; --n) text += static_cast<char>(ascii(random));
    } else {
      text += kOthers[other(random)];
    }
  }
  text.resize(size);
  return text;
}

// Every scan way against the rules on random and ill-formed text, lines of
// every length around the window steps at every alignment, into codes where
// ASCII keeps and where it does not (7, 852), and the way each code lacks
// some Cyrillic letters.
TEST(Utf8, EveryWayConvertsFromUtf8AsTheRulesHaveIt) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(1208);
  std::vector<std::string> lines;
  for (std::size_t length = 0; length <= 140; ++length) {
    for (int round = 0; round < 8; ++round) lines.push_back(RandomUtf8(random, length));
  }
  for (int round = 0; round < 20; ++round) lines.push_back(RandomUtf8(random, 5000));
  // Pairs across each window's end, ASCII before them an odd or even count.
  for (std::size_t before = 0; before <= 70; ++before) {
    lines.push_back(std::string(before, 'a') + "\xD0\x96\xD1\x8F" + std::string(before % 5, 'b') + "\xD0");
  }
  for (const CodeNumber code : {CodeNumber{1}, CodeNumber{7}, CodeNumber{8}, CodeNumber{850}, CodeNumber{852}, CodeNumber{1250}}) {
    CodeBytes bytes = BytesOf(code, TableFor(code));
    AddPlainForms(bytes);
    LineConverter converter = BuildConverter(kUtf8Code, code, "", TableFor(code));
    for (const ScanWay way : kaldo_test::kScanWays) {
      SCOPED_TRACE(kaldo_test::ScanWayName(way) + std::string(", code ") + std::to_string(code));
      UseScans(way);
      for (const std::string& line : lines) {
        std::size_t counted = 0;
        const std::string expected = kaldo_test::FromUtf8ByRules(bytes, line, counted);
        converter.missing = {};
        ASSERT_EQ(ConvertLine(converter, line), expected) << "length " << line.size();
        ASSERT_EQ(converter.missing.count, counted) << "length " << line.size();
        // The same bytes from another alignment.
        const std::size_t shift = 1 + line.size() % 7;
        const std::string moved = std::string(shift, 'x') + line;
        ASSERT_EQ(ConvertLine(converter, std::string_view(moved).substr(shift)), expected) << "length " << line.size();
      }
    }
  }
}

// The longest line of an 8-bit code in UTF-8 and back; the limits of the
// converted lines.
TEST(Utf8, TheLongestLineIntoUtf8AndBack) {
  const std::string line(kMaxLineLength, '\xE9');  // щ in code 1
  const std::string utf8 = Convert(1, kUtf8Code, line);
  EXPECT_EQ(utf8.size(), 2 * kMaxLineLength);
  EXPECT_EQ(Convert(kUtf8Code, 1, utf8), line);
  const std::string widest = Convert(1250, kUtf8Code, std::string(kMaxLineLength, '\x98'));  // U+FFFD each
  EXPECT_EQ(widest.size(), kLongestUtf8Line);
  EXPECT_EQ(Convert(kUtf8Code, 1250, widest), std::string(kMaxLineLength, '?'));
  EXPECT_EQ(LongestConvertedLine(1), kMaxLineLength);
  EXPECT_EQ(LongestConvertedLine(kLatinCode), kMaxLineLength + 1);
  EXPECT_GE(LongestConvertedLine(kUtf8Code), kLongestUtf8Line);
}

}  // namespace
}  // namespace kaldo
