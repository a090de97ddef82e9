// Lines into and out of UTF-8 (code 1208), and UTF-16 (code 1200) to and
// from UTF-8, against iconv.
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

// Into a code without "…" (code 1), a "…" is three dots; an ill-formed
// sequence whose last bytes are those of "…" is a "?" each, every one counted.
TEST(Utf8, OnlyAWholeEllipsisBecomesThreeDots) {
  const struct {
    std::string_view line, expected;
    std::size_t counted;
  } cases[] = {{"a\xE2\x80\xA6", "a...", 0}, {"a\xF2\x80\xA6x", "a???x", 3}, {"\xE2\x80\xA6\xF2\x80\xA6", "...???", 3}};
  for (const auto& c : cases) {
    LineConverter converter = BuildConverter(kUtf8Code, 1, TableFor(kUtf8Code), TableFor(1));
    EXPECT_EQ(ConvertLine(converter, c.line), c.expected) << c.line;
    EXPECT_EQ(converter.missing.count, c.counted) << c.line;
  }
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

// Every scan way against the rules into UTF-8, from every built-in code and
// a table file: text of letters from 80h on, ASCII runs and any other bytes,
// lines of every length around the window steps, at two alignments.
TEST(Utf8, EveryWayConvertsIntoUtf8AsTheRulesHaveIt) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(8);
  std::uniform_int_distribution<int> kind(0, 99), letter(0xC0, 0xFF), anyByte(0, 255), ascii(0x20, 0x7E);
  std::vector<std::string> lines;
  const auto text = [&](std::size_t size) {
    std::string line;
    while (line.size() < size) {
      const int k = kind(random);
      if (k < 60) {
        line += static_cast<char>(k % 2 == 0 ? letter(random) : anyByte(random) | 0x80);
      } else if (k < 95) {
        line.append(static_cast<std::size_t>(k - 59), static_cast<char>(ascii(random)));
      } else {
        line += static_cast<char>(anyByte(random));
      }
    }
    line.resize(size);
    return line;
  };
  for (std::size_t length = 0; length <= 140; ++length) lines.push_back(text(length));
  for (int round = 0; round < 10; ++round) lines.push_back(text(5000));
  std::string custom(TableFor(1250));
  custom[13] = 'A';
  std::vector<std::pair<CodeNumber, std::string>> sources = {{kTableFileCode, custom}};
  for (const CodeNumber code : BuiltInCodes()) sources.emplace_back(code, TableFor(code));
  for (const auto& [code, table] : sources) {
    const Meanings meanings = MeaningsOf(code, table);
    LineConverter converter = BuildConverter(code, kUtf8Code, table, "");
    for (const ScanWay way : kaldo_test::kScanWays) {
      SCOPED_TRACE(kaldo_test::ScanWayName(way) + std::string(", code ") + std::to_string(code));
      UseScans(way);
      for (const std::string& line : lines) {
        const std::string expected = kaldo_test::ToUtf8ByRules(meanings, line);
        ASSERT_EQ(ConvertLine(converter, line), expected) << "length " << line.size();
        const std::string moved = "x" + line;
        ASSERT_EQ(ConvertLine(converter, std::string_view(moved).substr(1)), expected) << "length " << line.size();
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

// Every byte but the line rules' own (CR, LF, NUL, 1Ah).
std::string EveryTextByte() {
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != 0 && b != 0x1A) bytes += static_cast<char>(b);
  return bytes;
}

std::string Utf16Le(std::string_view utf8) { return kaldo_test::Iconv("UTF-8", "UTF-16LE", utf8).value(); }

// Every byte of every built-in code into 1200 is the UTF-16 of its UTF-8
// form, as iconv has it: each byte by its meaning.
TEST(Utf16, EveryByteOfEveryCodeIntoUtf16) {
  const std::string line = EveryTextByte();
  for (const CodeNumber code : BuiltInCodes()) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(Convert(code, kUtf16Code, line), Utf16Le(Convert(code, kUtf8Code, line)));
  }
  EXPECT_EQ(Convert(1251, kUtf16Code, ""), "");
}

// UTF-8 of one to four bytes, Cyrillic and ASCII: as iconv has it, the
// characters beyond U+FFFF as surrogate pairs; each ill-formed byte one "?".
TEST(Utf16, Utf8IntoUtf16) {
  std::mt19937 random(1200);
  constexpr std::string_view kPieces[] = {"a", " ", "\xD0\x96", "\xD1\x8F", "\xC2\xAB", "\xE2\x80\x94",
                                          "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\t"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  while (text.size() < 5000) text += kPieces[piece(random)];
  for (const CodeNumber source : {kUtf8Code, kUtf16Code})
    EXPECT_EQ(Convert(source, kUtf16Code, text), Utf16Le(text)) << source;
  EXPECT_EQ(Convert(kUtf8Code, kUtf16Code, "\xF0\x9F\x98\x80"), "\x3D\xD8\x00\xDE"sv);
  EXPECT_EQ(Convert(kUtf8Code, kUtf16Code, "a\x80\xED\xA0\x80\xD0"), "a\0?\0?\0?\0?\0?\0"sv);
}

// Into 1200 runs of lines convert whole but from a table file (their CR LF
// become units); 1200 into 1200 is read and written again, not copied.
TEST(Utf16, KindsIntoUtf16) {
  for (const CodeNumber source : {CodeNumber{1}, kTableFileCode, kUtf8Code, kUtf16Code}) {
    const LineConverter converter = BuildConverter(source, kUtf16Code, TableFor(source), "");
    EXPECT_EQ(converter.kind, FormOf(source) == CodeForm::kUtf8 || source == kUtf16Code
                                  ? ConversionKind::kUtf8ToUtf16
                                  : ConversionKind::kToUtf16);
    EXPECT_EQ(converter.convertsRuns, source != kTableFileCode) << source;
  }
  EXPECT_EQ(LongestConvertedLine(kUtf16Code), LongestConvertedLine(kUtf8Code));
  LineConverter run = BuildConverter(1251, kUtf16Code, TableFor(1251), "");
  EXPECT_EQ(ConvertLine(run, "\x8C\r\n"), "\x0A\x04\r\0\n\0"sv);
}

// UTF-16 read as the line reader reads it: each unit's UTF-8, a surrogate
// pair as one character, an unpaired surrogate and an odd last byte the byte
// that begins no sequence; a unit or pair cut by the end left for more
// unless the data ended there.
TEST(Utf16, UnitsReadAsUtf8) {
  const std::string none(1, kNoUnit);
  struct UnitsCase {
    std::string_view what, bytes;
    bool bigEndian, ended;
    std::string utf8;
    std::size_t read;
  } cases[] = {
      {"ASCII and Cyrillic", "a\0\x16\x04\x4F\x04"sv, false, true, "a\xD0\x96\xD1\x8F", 6},
      {"big-endian", "\0a\x04\x16\x20\x14"sv, true, true, "a\xD0\x96\xE2\x80\x94", 6},
      {"a pair", "\x3D\xD8\x00\xDE"sv, false, false, "\xF0\x9F\x98\x80", 4},
      {"a pair big-endian", "\xD8\x3D\xDE\x00"sv, true, false, "\xF0\x9F\x98\x80", 4},
      {"a lone low surrogate", "\x00\xDE" "a\0"sv, false, false, none + "a", 4},
      {"a high surrogate before another unit", "\x3D\xD8" "a\0"sv, false, false, none + "a", 4},
      {"two high surrogates, then the low one", "\x3D\xD8\x3D\xD8\x00\xDE"sv, false, false, none + "\xF0\x9F\x98\x80", 6},
      {"a high surrogate at the end, more to come", "a\0\x3D\xD8"sv, false, false, "a", 2},
      {"a high surrogate at the end of the data", "a\0\x3D\xD8"sv, false, true, "a" + none, 4},
      {"an odd byte, more to come", "a\0b"sv, false, false, "a", 2},
      {"an odd last byte", "a\0b"sv, false, true, "a" + none, 3},
      {"a high surrogate and an odd last byte", "\x3D\xD8\x00"sv, false, true, none + none, 3},
      {"NUL, CR, LF and 1Ah stay units", "\0\0\r\0\n\0\x1A\0\x0A\x04"sv, false, true, std::string("\0\r\n\x1A\xD0\x8A", 6), 10},
  };
  for (const UnitsCase& c : cases) {
    std::string out(c.bytes.size() * 3 / 2 + 1, '\0');
    std::size_t read = 0;
    out.resize(Utf16ToUtf8(c.bytes, c.bigEndian, c.ended, out.data(), read));
    EXPECT_EQ(out, c.utf8) << c.what;
    EXPECT_EQ(read, c.read) << c.what;
  }
  EXPECT_EQ(Utf16Length("a\xD0\x96\xE2\x80\x94\xF0\x9F\x98\x80" + none), 6u);
}

std::string ReadUtf16(std::string_view bytes, bool bigEndian) {
  std::string out(bytes.size() * 3 / 2 + 1, '\0');
  std::size_t read = 0;
  out.resize(Utf16ToUtf8(bytes, bigEndian, true, out.data(), read));
  return out;
}

// Every built-in code both ways: its every byte into 1200 as iconv has it
// (above), and that text as iconv writes it in either order, read and
// converted into the code, as its UTF-8 converts; into 1208 its UTF-8, into
// 1200 the same units little-endian.
TEST(Utf16, EveryCodeFromUtf16InEitherOrder) {
  const std::string line = EveryTextByte();
  for (const CodeNumber code : BuiltInCodes()) {
    SCOPED_TRACE("code " + std::to_string(code));
    const std::string utf8 = Convert(code, kUtf8Code, line);
    for (const bool bigEndian : {false, true}) {
      const std::string units = kaldo_test::Iconv("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE", utf8).value();
      const std::string read = ReadUtf16(units, bigEndian);
      EXPECT_EQ(read, utf8);
      EXPECT_EQ(Convert(kUtf16Code, code, read), Convert(kUtf8Code, code, utf8));
      EXPECT_EQ(Convert(kUtf16Code, kUtf8Code, read), utf8);
      EXPECT_EQ(Convert(kUtf16Code, kUtf16Code, read), Utf16Le(utf8));
    }
  }
  // A unit that is no character is "?" in every code.
  const std::string read = ReadUtf16("a\0\x3D\xD8"sv, false);
  EXPECT_EQ(Convert(kUtf16Code, 1, read), "a?");
  EXPECT_EQ(Convert(kUtf16Code, kUtf8Code, read), "a?");
  EXPECT_EQ(Convert(kUtf16Code, kUtf16Code, read), "a\0?\0"sv);
}

// Every scan way on random UTF-16 of Latin and Cyrillic text with now and
// then a unit from U+0800 on, a surrogate pair or an unpaired surrogate, in
// either order and from every alignment: as iconv reads the well-formed
// units, each unpaired surrogate kNoUnit.
TEST(Utf16, EveryWayReadsUnitsAsIconvDoes) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(16);
  constexpr std::u16string_view kOthers[] = {u"\u2014", u"\u2116", u"\U0001F600", u"\u00AB", u"\u07FF", u"\u0800"};
  std::uniform_int_distribution<int> kind(0, 99), cyrillic(0x410, 0x44F), ascii(0x20, 0x7E);
  std::uniform_int_distribution<std::size_t> other(0, std::size(kOthers) - 1);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    std::string expected;
    const std::size_t length = static_cast<std::size_t>(round) * 3;
    while (text.size() < length) {
      const int k = kind(random);
      std::u16string piece;
      if (k < 60) piece = char16_t(cyrillic(random));
      else if (k < 95) piece = char16_t(ascii(random));
      else if (k < 98) piece = kOthers[other(random)];
      else piece = u"\xD800";
      text += piece;
      if (piece == u"\xD800") {
        expected += kNoUnit;
      } else {
        std::string units;
        for (char16_t unit : piece) (units += static_cast<char>(unit & 0xFF)) += static_cast<char>(unit >> 8);
        expected += kaldo_test::Iconv("UTF-16LE", "UTF-8", units).value();
      }
    }
    for (const bool bigEndian : {false, true}) {
      std::string bytes;
      for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        (bytes += bigEndian ? high : low) += bigEndian ? low : high;
      }
      for (const ScanWay way : kaldo_test::kScanWays) {
        SCOPED_TRACE(kaldo_test::ScanWayName(way) + std::string(bigEndian ? ", big-endian" : "") + ", round " +
                     std::to_string(round));
        UseScans(way);
        const std::size_t shift = 1 + static_cast<std::size_t>(round) % 15;
        const std::string moved = std::string(shift, 'x') + bytes;
        ASSERT_EQ(ReadUtf16(std::string_view(moved).substr(shift), bigEndian), expected);
      }
    }
  }
}

}  // namespace
}  // namespace kaldo
