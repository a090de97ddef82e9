#include "convert/line_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/iconv_oracle.h"
#include "support/scan_ways.h"

namespace kaldo {
namespace {

using namespace std::string_view_literals;

LineConverter BuiltIn(CodeNumber source, CodeNumber destination) {
  return BuildConverter(source, destination, TableFor(source), TableFor(destination));
}

std::string Convert(CodeNumber source, CodeNumber destination, std::string_view line) {
  LineConverter converter = BuiltIn(source, destination);
  return std::string(ConvertLine(converter, line));
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The byte at the lowest source position that holds b, taken from the same
// position of the destination; b itself when the source does not hold it
// and b is below 80h. (Bytes from 80h on that the source does not hold go
// by their meaning: the meaning tests.)
std::optional<char> ExpectedByte(std::string_view source, std::string_view destination, char b) {
  const std::size_t position = source.find(b);
  if (position != std::string_view::npos) return destination[position];
  if (static_cast<unsigned char>(b) < 0x80) return b;
  return std::nullopt;
}

TEST(LineConversion, EveryByteOfEveryPairFollowsTheLowestPosition) {
  for (CodeNumber source : BuiltInCodes()) {
    for (CodeNumber destination : BuiltInCodes()) {
      LineConverter converter = BuiltIn(source, destination);
      // Without the byte of "…", which the destination may write as "...".
      std::string line = AllBytes();
      if (converter.ellipsis < line.size()) line.erase(converter.ellipsis, 1);
      const std::string_view converted = ConvertLine(converter, line);
      ASSERT_EQ(converted.size(), line.size());
      for (std::size_t i = 0; i < line.size(); ++i) {
        const std::optional<char> expected = ExpectedByte(TableFor(source), TableFor(destination), line[i]);
        if (!expected) continue;
        EXPECT_EQ(converted[i], *expected)
            << source << " to " << destination << ", byte " << i;
      }
    }
  }
}

TEST(LineConversion, EqualCodesReturnTheLineItself) {
  const std::string line = AllBytes();
  for (CodeNumber code : BuiltInCodes()) {
    LineConverter converter = BuiltIn(code, code);
    EXPECT_EQ(converter.kind, ConversionKind::kUnchanged) << code;
    EXPECT_EQ(ConvertLine(converter, line).data(), line.data()) << code;
  }
}

struct Case {
  CodeNumber source, destination;
  std::string_view line, expected;
};

TEST(LineConversion, Cases) {
  const Case cases[] = {
      {1, 1250, ""sv, ""sv},
      {1, 1250, "\x80\x41?"sv, "\xC0\x41?"sv},
      {850, 6, "\xE0"sv, "\xB0"sv},          // one byte for both cases: the capital
      {852, 1, "r"sv, "\x99"sv},             // Щ holds 72h before Р does
      {4, 1, "\xD5"sv, "#"sv},               // the No sign of code 4
      {1250, 850, "\xDB"sv, "?"sv},          // Ы is missing from code 850
      {1, 7, "Hello, 12!"sv, "Hello, 12!"sv},  // bytes outside code 1 pass
      {7, 1, "Hello"sv, "\xE5\x85\x8B\x8B\x8E"sv},  // ASCII letters are code 7 letters
      {1250, 6, "\x00\x0D\x1A\xFF"sv, "\x00\x0D\x1A\xEF"sv},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.source, c.destination, c.line), c.expected)
        << c.source << " to " << c.destination;
  }
}

// "Вчера в града купих хляб, мед и сладко за 3 лв. ┌─┐"
constexpr std::string_view kSentence1250 =
    "\xC2\xF7\xE5\xF0\xE0\x20\xE2\x20\xE3\xF0\xE0\xE4\xE0\x20\xEA\xF3\xEF\xE8\xF5\x20\xF5\xEB"
    "\xFF\xE1\x2C\x20\xEC\xE5\xE4\x20\xE8\x20\xF1\xEB\xE0\xE4\xEA\xEE\x20\xE7\xE0\x20\x33\x20"
    "\xEB\xE2\x2E\x20\xAA\x94\x8F"sv;
constexpr std::string_view kSentence1 =
    "\x82\xE7\xA5\xE0\xA0\x20\xA2\x20\xA3\xE0\xA0\xA4\xA0\x20\xAA\xE3\xAF\xA8\xE5\x20\xE5\xAB"
    "\xEF\xA1\x2C\x20\xAC\xA5\xA4\x20\xA8\x20\xE1\xAB\xA0\xA4\xAA\xAE\x20\xA7\xA0\x20\x33\x20"
    "\xAB\xA2\x2E\x20\xDA\xC4\xBF"sv;
// The same in capitals, as code 850 keeps it.
constexpr std::string_view kCapitals1250 =
    "\xC2\xD7\xC5\xD0\xC0\x20\xC2\x20\xC3\xD0\xC0\xC4\xC0\x20\xCA\xD3\xCF\xC8\xD5\x20\xD5\xCB"
    "\xDF\xC1\x2C\x20\xCC\xC5\xC4\x20\xC8\x20\xD1\xCB\xC0\xC4\xCA\xCE\x20\xC7\xC0\x20\x33\x20"
    "\xCB\xC2\x2E\x20\xAA\x94\x8F"sv;

TEST(LineConversion, SentenceThroughEveryCodeWithBothCasesAndBack) {
  EXPECT_EQ(Convert(1250, 1, kSentence1250), kSentence1);
  std::string line(kSentence1250);
  CodeNumber from = 1250;
  for (const CodeNumber to : std::array<CodeNumber, 6>{1, 6, 7, 8, 4, 1250}) {
    line = Convert(from, to, line);
    from = to;
  }
  EXPECT_EQ(line, kSentence1250);
  EXPECT_EQ(Convert(850, 1250, Convert(1250, 850, kSentence1250)), kCapitals1250);
}

TEST(LineConversion, LatinDestinationSpellsTheSentenceInCapitals) {
  const std::string_view latin = "FTJERA F GRADA KOPICH CHLJAP, MET I SLATK\x8F ZA 3 LF. \xDA\xC4\xBF"sv;
  EXPECT_EQ(Convert(1250, 437, kSentence1250), latin);
  EXPECT_EQ(Convert(1, 437, kSentence1), latin);
  EXPECT_EQ(Convert(850, 437, Convert(1250, 850, kSentence1250)), latin);
}

TEST(LineConversion, LatinDestinationGoesThroughCode850) {
  const LineConverter from850 = BuiltIn(850, 437);
  EXPECT_EQ(from850.kind, ConversionKind::kByteMapToLatin);
    for (std::size_t b = 0; b < 256; ++b) EXPECT_EQ(from850.map[b], b);
  // The destination table given is not used for 437.
  LineConverter from1 = BuildConverter(1, 437, TableFor(1), TableFor(1250));
  EXPECT_EQ(ConvertLine(from1, "\x80\x9B r"), "A? r");
  EXPECT_EQ(Convert(852, 437, "r"), "SHT");
}

TEST(LineConversion, BuffersAreReusedLineAfterLine) {
  LineConverter converter = BuiltIn(1250, 437);
  ConvertLine(converter, std::string(1000, '\xD9'));  // Щ, spelled in three bytes
  const char* converted = converter.converted.data();
  const char* devoiced = converter.devoiced.data();
  const char* spelled = converter.spelled.data();
  const std::string_view result = ConvertLine(converter, kSentence1250);
  EXPECT_EQ(result.data(), spelled);
  EXPECT_EQ(converter.converted.data(), converted);
  EXPECT_EQ(converter.devoiced.data(), devoiced);
  EXPECT_EQ(converter.spelled.data(), spelled);
  EXPECT_EQ(ConvertLine(converter, ""), "");
}

TEST(LineConversion, TableFileCodes) {
  std::string custom(TableFor(1250));
  custom[13] = 'A';  // А at position 14
  LineConverter fromFile = BuildConverter(0, 1250, custom, TableFor(1250));
  // C0h, which the table file lacks, would read as А in 1250.
  EXPECT_EQ(ConvertLine(fromFile, "BAD\xC0"), "B\xC0" "D?");
  LineConverter intoFile = BuildConverter(1, 0, TableFor(1), custom);
  EXPECT_EQ(ConvertLine(intoFile, "\x80"), "A");

  LineConverter sameFile = BuildConverter(0, 0, custom, custom);
  EXPECT_EQ(sameFile.kind, ConversionKind::kUnchanged);
  // Two different table files are two different codes, although both are 0.
  LineConverter twoFiles = BuildConverter(0, 0, custom, TableFor(1));
  EXPECT_NE(twoFiles.kind, ConversionKind::kUnchanged);
  EXPECT_EQ(ConvertLine(twoFiles, "A\xC1"), "\x80\x81");
}

// A 77-byte table of seeded random bytes, as a table file may hold.
std::string RandomTable(std::mt19937& random, int lowest) {
  std::uniform_int_distribution<int> byte(lowest, 255);
  std::string table;
  for (std::size_t i = 0; i < kTableLength; ++i) table += static_cast<char>(byte(random));
  return table;
}

struct NamedConverter {
  std::string what;
  LineConverter converter;
};

// Every built-in pair, and a random table file on either side.
std::vector<NamedConverter> EveryPairAndTwoTableFiles() {
  std::vector<NamedConverter> converters;
  for (CodeNumber source : BuiltInCodes())
    for (CodeNumber destination : BuiltInCodes())
      converters.push_back({std::to_string(source) + " to " + std::to_string(destination),
                            BuiltIn(source, destination)});
  std::mt19937 random(77);
  const std::string fromFile = RandomTable(random, 0);
  const std::string intoFile = RandomTable(random, 0);
  converters.push_back({"table file to 1250", BuildConverter(0, 1250, fromFile, TableFor(1250))});
  converters.push_back({"1 to table file", BuildConverter(1, 0, TableFor(1), intoFile)});
  return converters;
}

// The vector map and the eight-byte path against the map taken byte by byte,
// and the "?" they count against the bytes whose "?" counts, on lines of
// every length around the 8, 16 and 32 byte steps and a few long ones,
// starting at every alignment.
TEST(LineConversion, BothMapPathsFollowTheByteMap) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 130; ++length) lengths.push_back(length);
  for (std::size_t length : {255u, 256u, 257u, 300u, 511u, 640u, 1000u}) lengths.push_back(length);
  std::string bytes;
  for (std::size_t i = 0; i < 1100; ++i) bytes += static_cast<char>(anyByte(random));

  for (NamedConverter& named : EveryPairAndTwoTableFiles()) {
    SCOPED_TRACE(named.what);
    LineConverter& converter = named.converter;
    for (std::size_t length : lengths) {
      const std::string_view line = std::string_view(bytes).substr(length % 37, length);
      std::string expected;
      for (char b : line) {
        if (static_cast<unsigned char>(b) == converter.ellipsis)
          expected += "...";
        else
          expected += static_cast<char>(converter.map[static_cast<unsigned char>(b)]);
      }
      // The line buffer starts out holding no right byte, so that a byte a
      // path fails to store shows.
      std::string wrong = expected;
      for (char& b : wrong) b = static_cast<char>(~b);
      std::size_t counted = 0;
      for (char b : line) counted += converter.lacked[static_cast<unsigned char>(b)] != 0 ? 1u : 0u;
      for (const ScanWay way : kaldo_test::kScanWays) {
        UseScans(way);
        converter.converted = wrong;
        converter.missing = {};
        ASSERT_EQ(ConvertLine(converter, line), expected) << kaldo_test::ScanWayName(way) << ", length " << length;
        ASSERT_EQ(converter.missing.count, counted) << kaldo_test::ScanWayName(way) << ", length " << length;
      }
    }
  }
}

struct RunCase {
  std::string what;
  LineConverter converter;
  bool convertsRuns;
};

std::vector<RunCase> RunCases() {
  std::vector<RunCase> cases;
  for (CodeNumber source : BuiltInCodes()) {
    for (CodeNumber destination : BuiltInCodes())
      cases.push_back({std::to_string(source) + " to " + std::to_string(destination), BuiltIn(source, destination),
                       true});
    cases.push_back({std::to_string(source) + " to 437", BuiltIn(source, 437), false});
  }
  std::mt19937 random(1977);
  const std::string high = RandomTable(random, 0x20);  // no byte below 20h
  cases.push_back({"high table file to 1", BuildConverter(0, 1, high, TableFor(1)), true});
  cases.push_back({"1 to high table file", BuildConverter(1, 0, TableFor(1), high), true});
  cases.push_back({"high table file to 437", BuildConverter(0, 437, high, ""), false});

  std::string withCR = high;
  withCR[20] = '\r';  // CR goes to another byte
  cases.push_back({"table file holding CR, as source", BuildConverter(0, 1, withCR, TableFor(1)), false});
  cases.push_back({"table file holding CR, as destination", BuildConverter(1, 0, TableFor(1), withCR), false});
  std::string withLF = high;
  withLF[76] = '\n';
  cases.push_back({"table file holding LF, as source", BuildConverter(0, 850, withLF, TableFor(850)), false});
  cases.push_back({"table file holding LF, as destination", BuildConverter(850, 0, TableFor(850), withLF), false});
  // A low byte that maps to itself keeps the lines whole; the lowest
  // position decides, so a later position holding it does not count.
  std::string keeps = high;
  keeps[5] = '\x1F';
  keeps[9] = '\x1F';
  std::string keepsToo = high;
  keepsToo[5] = '\x1F';
  cases.push_back({"low byte kept", BuildConverter(0, 0, keeps, keepsToo), true});
  return cases;
}

// Where runs convert, a run of lines (any bytes but CR, LF, NUL and 1Ah)
// converts as its lines one by one.
TEST(LineConversion, RunsConvertOnlyWhereTheLineEndsStay) {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<std::size_t> anyLength(0, 70);
  const auto plainByte = [&] {
    for (;;) {
      const char b = static_cast<char>(anyByte(random));
      if (b != '\r' && b != '\n' && b != '\0' && b != '\x1A') return b;
    }
  };
  std::vector<std::string> lines;
  std::string run;
  for (int i = 0; i < 12; ++i) {
    std::string line;
    for (std::size_t n = anyLength(random); n > 0; --n) line += plainByte();
    run += line + "\r\n";
    lines.push_back(std::move(line));
  }
  for (RunCase& c : RunCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.converter.convertsRuns, c.convertsRuns);
    if (!c.converter.convertsRuns) continue;
    std::string oneByOne;
    for (const std::string& line : lines) oneByOne += std::string(ConvertLine(c.converter, line)) + "\r\n";
    EXPECT_EQ(ConvertLine(c.converter, run), oneByOne);
  }
}

// Between two built-in codes a byte from 80h on that the source table does
// not hold goes as it would through UTF-8 wherever the destination has its
// character or its plain form (into 437 as into 850, then spelled); else "…"
// to "...", and a byte to a counted "?" where it means something in either
// code, unchanged where it means nothing in both.
TEST(LineConversion, BytesTheSourceTableLacksGoByTheirMeaning) {
  for (const CodeNumber source : BuiltInCodes()) {
    const Meanings meanings = MeaningsOf(source, TableFor(source));
    std::vector<CodeNumber> destinations(BuiltInCodes().begin(), BuiltInCodes().end());
    destinations.push_back(kLatinCode);
    for (const CodeNumber destination : destinations) {
      if (destination == source) continue;
      const CodeNumber mapped = destination == kLatinCode ? kLatinBaseCode : destination;
      CodeBytes bytes = BytesOf(mapped, TableFor(mapped));
      AddPlainForms(bytes);
      const Meanings destinationMeanings = MeaningsOf(mapped, TableFor(mapped));
      for (unsigned b = 0x80; b < 256; ++b) {
        const std::string line(1, static_cast<char>(b));
        if (TableFor(source).find(line[0]) != std::string_view::npos) continue;
        SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(destination) + ", byte " + std::to_string(b));
        LineConverter converter = BuiltIn(source, destination);
        const std::string converted(ConvertLine(converter, line));
        if (HasByteFor(bytes, meanings[b])) {
          EXPECT_EQ(converted, Convert(kUtf8Code, destination, Convert(source, kUtf8Code, line)));
        } else if (mapped != destination) {
          EXPECT_EQ(converted, Convert(kLatinBaseCode, destination, Convert(source, kLatinBaseCode, line)));
        } else if (meanings[b] == kEllipsis) {
          EXPECT_EQ(converted, "...");
        } else {
          const bool means = meanings[b] != kNoMeaning || destinationMeanings[b] != kNoMeaning;
          EXPECT_EQ(converted, means ? "?" : line);
        }
        EXPECT_EQ(converter.missing.count, converted == "?" ? 1u : 0u);
      }
    }
  }
}

TEST(LineConversion, LettersTheTablesLackAndWindowsQuotes) {
  const Case cases[] = {
      {1, 1250, "\xAA\xAE\xE2\xAE\xE0\xEB\xA9"sv, "\xEA\xEE\xF2\xEE\xF0\xFB\xE9"sv},  // который
      {1, 8, "\xAA\xAE\xE2\xAE\xE0\xEB\xA9"sv, "\xCB\xCF\xD4\xCF\xD2\xD9\xCA"sv},
      {1, 850, "\xEB\xF0\xF1"sv, "?\xE5\xE5"sv},      // ы lacking, Ё and ё as Е
      {1, 437, "\xF1\xA6"sv, "ESH"sv},                // ёж
      {1251, 1, "\xAB\x84\x93\x95"sv, "\"\"\"*"sv},     // « „ “ • as their plain forms
      {1251, 1, "\xB0\xA9\xBB"sv, "\xF8?\""sv},      // °; © lacking; » as "
      {1251, 1250, "\x84\xC4\xE0\x93"sv, "\"\xC4\xE0\""sv},  // 84h and 93h are box pieces in 1250
      {1250, 1251, "\x84\xAA"sv, "??"sv},              // 1250's box pieces, lacking in 1251
      {1250, 1, "\x84\xAA"sv, "\xB4\xDA"sv},
      {4, 1, "\xD5"sv, "#"sv},                         // a table byte: as the tables have it
      {1, 4, "\xFC"sv, "\xD5"sv},                      // CP866's №
      {7, 1, "\x80\xFF"sv, "??"sv},                 // meaning nothing; a letter and the no-break space in 1
      {850, 852, "\x82"sv, "\x82"sv},                  // é lacking in 852, 82h not in its table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.source, c.destination, c.line), c.expected) << c.source << " to " << c.destination;
  }
  // Table files on either side convert by the tables alone; from one, a byte
  // it lacks that would read as a letter of the destination is "?".
  LineConverter fromFile = BuildConverter(0, 1250, TableFor(1), TableFor(1250));
  EXPECT_EQ(ConvertLine(fromFile, "\xEB"), "?");
  LineConverter intoFile = BuildConverter(1, 0, TableFor(1), TableFor(1250));
  EXPECT_EQ(ConvertLine(intoFile, "\xEB"), "\xEB");
}

// Typographic marks as their plain forms, and the "?" that are counted: for a
// character the destination lacks, from UTF-8 or by a byte's meaning, and for
// each ill-formed byte; not those the tables give by position, nor a "?" of
// the source.
TEST(LineConversion, PlainFormsAndTheCountedQuestionMarks) {
  struct Counted {
    CodeNumber source, destination;
    std::string_view line, expected;
    std::size_t counted;
    char32_t first;  // kNoMeaning: a byte, the first of the line
  };
  const Counted cases[] = {
      {1251, 1, "\x85\x96\x97\xB9"sv, "...--\xFC"sv, 0, 0},   // … – — №, CP866 has №
      {1251, 850, "\xB9\xA0\x8B\x9B"sv, "N ''"sv, 0, 0},     // № and the no-break space lacking
      {1251, 7, "\xB9\x85"sv, "?..."sv, 1, U'№'},             // N is a letter of code 7
      {1251, 1, "\x89\xA9"sv, "??"sv, 2, U'‰'},               // a character no code here has
      {1251, 1, "\x98?"sv, "??"sv, 1, kNoMeaning},             // 98h means nothing in 1251
      {7, 1250, "\x98"sv, "\x98"sv, 0, 0},                     // nor in 7 or 1250
      {1, 1250, "\xFB"sv, "?"sv, 1, U'√'},                     // no longer ы there
      {1250, 850, "\xDB?"sv, "??"sv, 0, 0},                    // Ы by position, and a "?"
      {1250, 1251, "\x84"sv, "?"sv, 0, 0},                     // a box piece by position
      {1, 437, "\x9B\xEB"sv, "??"sv, 1, U'ы'},                // Ы by position, ы lacking in 850
      {kUtf8Code, 1, "«„»… №\xC2\xA0"sv, "\"\"\"... \xFC\xFF"sv, 0, 0},
      {kUtf8Code, 8, "‚’—•"sv, "''-*"sv, 0, 0},
      {kUtf8Code, 850, "ЫЫ?"sv, "???"sv, 2, U'Ы'},
      {kUtf8Code, 1, "a中b"sv, "a?b"sv, 1, U'中'},
      {kUtf8Code, 7, "№"sv, "?"sv, 1, U'№'},
      {kUtf8Code, 1, "\xFF\xE2\x80"sv, "???"sv, 3, kNoMeaning},  // each ill-formed byte
      {kUtf8Code, 437, "Ы…"sv, "?..."sv, 1, U'Ы'},
  };
  for (const Counted& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.destination) + ": " + std::string(c.line));
    LineConverter converter = BuildConverter(c.source, c.destination, TableFor(c.source), TableFor(c.destination));
    EXPECT_EQ(ConvertLine(converter, c.line), c.expected);
    EXPECT_EQ(converter.missing.count, c.counted);
    if (c.counted == 0) continue;
    EXPECT_EQ(converter.missing.first, c.first);
    if (c.first == kNoMeaning) {
      EXPECT_EQ(converter.missing.firstByte, static_cast<unsigned char>(c.line[0]));
    }
  }
}

// A table file that defines code 1 again converts ы and ё, which its table
// lacks, to "?" (counted) where the destination table holds their bytes, as
// code 1 does into 850; code 1 itself goes by their meaning.
TEST(LineConversion, ATableFileOfCode1AndTheLettersItLacks) {
  const std::string_view parameters = "\xAF\xA0\xE0\xA0\xAC\xA5\xE2\xE0\xEB"sv;  // параметры
  struct Into {
    CodeNumber code;
    std::string_view fromCode1, fromFile;
  } cases[] = {
      {1250, "\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB"sv, "\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0?"sv},
      {850, "\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0?"sv, "\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0?"sv},
  };
  for (const Into& into : cases) {
    SCOPED_TRACE(into.code);
    EXPECT_EQ(Convert(1, into.code, parameters), into.fromCode1);
    LineConverter fromFile = BuildConverter(0, into.code, TableFor(1), TableFor(into.code));
    EXPECT_EQ(ConvertLine(fromFile, parameters), into.fromFile);
    EXPECT_EQ(ConvertLine(fromFile, "\xF1"), "?");  // ё
    EXPECT_EQ(fromFile.missing.count, 2u);
    EXPECT_EQ(fromFile.missing.first, kNoMeaning);
    EXPECT_EQ(fromFile.missing.firstByte, 0xEB);
  }
  // A byte the destination table does not hold passes as before.
  LineConverter fromFile = BuildConverter(0, 1250, TableFor(1), TableFor(1250));
  EXPECT_EQ(ConvertLine(fromFile, "\xB0\x80"), "\xB0\xC0");
}

// A run of lines with "…" grows by two bytes for each; "?" counted in a run
// are those of its lines.
TEST(LineConversion, ARunWithTheEllipsisGrows) {
  LineConverter converter = BuiltIn(1251, 1);
  const std::string_view run = "a\x85\r\n\x85\x89?\r\n"sv;
  EXPECT_TRUE(MapGrows(converter, run));
  EXPECT_FALSE(MapGrows(converter, run.substr(0, 1)));
  EXPECT_FALSE(MapGrows(BuiltIn(1251, 1250), run));
  EXPECT_EQ(ConvertLine(converter, run), "a...\r\n...??\r\n");
  EXPECT_EQ(converter.missing.count, 1u);
  // Through MapBytes, as a run is mapped into the destination's block.
  std::string mapped(3, '\0');
  MapBytes(converter, "\x89\x98?", mapped.data());
  EXPECT_EQ(mapped, "???");
  EXPECT_EQ(converter.missing.count, 3u);
}

// Russian text with ы, Ё and ё from code 1 into the other codes gives what
// iconv gives from CP866 into each code's page, letter for letter.
TEST(LineConversion, RussianTextAsIconvHasIt) {
  const std::string_view russian =
      "Который час? Ёжик съел ёлку, мы были рады: «нет» (1999) — так вышло. "
      "ЭХ, ЩУКА! Юный Ыкт цапля шёл."sv;
  struct Into {
    CodeNumber code;
    const char* page;
  };
  for (const Into into : {Into{8, "KOI8-R"}, Into{1250, "CP1251"}, Into{1251, "CP1251"}, Into{6, "ISO-8859-5"}}) {
    SCOPED_TRACE(into.page);
    std::string letters;
    for (std::string_view rest = russian; !rest.empty();) {
      char32_t c = 0;
      const std::size_t length = DecodeUtf8(rest, c);
      if (c < 0x80 || (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё') letters += rest.substr(0, length);
      rest.remove_prefix(length);
    }
    const std::optional<std::string> source = kaldo_test::Iconv("UTF-8", "CP866", letters);
    const std::optional<std::string> expected = kaldo_test::Iconv("UTF-8", into.page, letters);
    if (!source || !expected) GTEST_SKIP() << "iconv here lacks CP866 or " << into.page;
    EXPECT_EQ(Convert(1, into.code, *source), *expected);
  }
}

}  // namespace
}  // namespace kaldo
