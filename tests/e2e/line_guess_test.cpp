// The real binary telling the code of each line: "??" (auto-lines) as the
// source code of a conversion, and kaldo --lines --guess FILE....
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/line_conversion.h"
#include "support/run_binary.h"

namespace {

using kaldo::CodeNumber;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;

RunOptions In(const TempDir& dir) { return RunOptions{.cwd = dir.Path()}; }

std::string InCode(const std::string& utf8, CodeNumber code) {
  if (code == kaldo::kUtf8Code) return utf8;
  kaldo::LineConverter converter = kaldo::BuildConverter(kaldo::kUtf8Code, code, {}, kaldo::TableFor(code));
  return std::string(kaldo::ConvertLine(converter, utf8));
}

const std::vector<std::string> kRussian = {
    "Вечером мы долго сидели у костра и говорили о том, что будет завтра.",
    "Старик молчал, смотрел на огонь и только иногда улыбался.",
    "Потом все разошлись по домам, и в лесу стало тихо.",
};
const std::vector<std::string> kBulgarian = {
    "Старият учител седеше до прозореца и гледаше как децата играят в двора.",
    "Никой не знаеше откъде е дошъл в селото, но всички го обичаха.",
    "Когато валеше, той разказваше приказки за далечни земи и хора.",
};

// A mailbox of three letters in three codes, lines 1-4 (a header line of no
// Cyrillic text and Russian in 1251), 5-7 (Bulgarian in KOI-8) and 8-10
// (Russian in 866), with CR LF ends: the file and what it says in UTF-8.
struct Mailbox {
  std::string bytes, utf8;
  void Add(const std::string& line, CodeNumber code) {
    bytes += InCode(line, code) + "\r\n";
    utf8 += line + "\r\n";
  }
  void Add(const std::vector<std::string>& lines, CodeNumber code) {
    for (const std::string& line : lines) Add(line, code);
  }
};
Mailbox ThreeLetters() {
  Mailbox box;
  box.Add("From: someone@example.org", 1251);
  box.Add(kRussian, 1251);
  box.Add(kBulgarian, 8);
  box.Add(kRussian, 1);
  return box;
}

TEST(LineGuess, EachRunConvertsFromItsCode) {
  TempDir dir;
  const Mailbox box = ThreeLetters();
  dir.Write("mbox", box.bytes);
  for (const std::string field : {"??", " Auto-Lines "}) {
    const auto run = RunKaldo({"mbox," + field + ",out.txt,utf8"}, In(dir));
    EXPECT_EQ(run.status, 0) << field;
    EXPECT_EQ(run.err, "");
    // The screen shows the code of the first run.
    EXPECT_NE(run.out.find("CONVERTING FILE MBOX IN CODEPAGE 1251 \r\n"), std::string::npos) << run.out;
    EXPECT_EQ(dir.Read("out.txt"), box.utf8) << field;
  }
  // In the dialogue too, and into an 8-bit code.
  RunOptions options = In(dir);
  options.stdinBytes = "mbox\r\n??\r\nkoi.txt\r\n8\r\n";
  EXPECT_EQ(RunKaldo({}, options).status, 0);
  EXPECT_EQ(dir.Read("koi.txt"), InCode(box.utf8, 8));
}

TEST(LineGuess, TheRunsAreTold) {
  TempDir dir;
  dir.Write("mbox", ThreeLetters().bytes);
  dir.Write("readme", "Plain English text.\nNothing else.\n");
  const auto run = RunKaldo({"--lines", "--guess", "mbox", "readme", "gone"}, In(dir));
  EXPECT_EQ(run.out,
            "mbox:1-4: 1251 CP1251\nmbox:5-7: 8 KOI-8\nmbox:8-10: 1 ALTERNATE RUSSIAN\n"
            "readme:1-2: - no Cyrillic text\ngone: File not found\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(RunKaldo({"--lines", "--guess", "mbox"}, In(dir)).status, 0);
  EXPECT_EQ(RunKaldo({"--lines", "--guess", "readme"}, In(dir)).status, 1);
  // Options before --guess only; --lines alone is no request.
  EXPECT_EQ(RunKaldo({"--guess", "--lines", "mbox"}, In(dir)).out, "--lines: File not found\nmbox: - no Cyrillic text\n");
  EXPECT_EQ(RunKaldo({"--lines", "mbox,??,out.txt,1208"}, In(dir)).err, "kaldo: Illegal function call (see kaldo --help)\n");
}

// --codes limits the codes of the runs too.
TEST(LineGuess, CodesLimitTheRuns) {
  TempDir dir;
  Mailbox box;
  box.Add(kRussian, 8);
  box.Add(kBulgarian, 1251);
  box.Add(kRussian, 8);
  dir.Write("mbox", box.bytes);
  const auto told = RunKaldo({"--codes", "koi8,1251", "--lines", "--guess", "mbox"}, In(dir));
  EXPECT_EQ(told.out, "mbox:1-3: 8 KOI-8\nmbox:4-6: 1251 CP1251\nmbox:7-9: 8 KOI-8\n");
  EXPECT_EQ(RunKaldo({"--codes=8,1251", "mbox,??,out.txt,1208"}, In(dir)).status, 0);
  EXPECT_EQ(dir.Read("out.txt"), box.utf8);
  const auto one = RunKaldo({"--codes=1251", "--lines", "--guess", "mbox"}, In(dir));
  EXPECT_EQ(one.out.find("mbox:1-9: "), 0u) << one.out;
}

// A line too short to tell between two runs of one code follows them.
TEST(LineGuess, AShortLineFollowsItsNeighbours) {
  TempDir dir;
  Mailbox box;
  box.Add(kRussian, 1251);
  box.Add("Да.", 8);
  box.Add(kBulgarian, 1251);
  dir.Write("mbox", box.bytes);
  EXPECT_EQ(RunKaldo({"--lines", "--guess", "mbox"}, In(dir)).out, "mbox:1-7: 1251 CP1251\n");
  EXPECT_EQ(RunKaldo({"mbox,??,out.txt,1251"}, In(dir)).status, 0);
  EXPECT_EQ(dir.Read("out.txt"), box.bytes);
}

// Runs of lines far past the first window of lines, and across the ends of
// windows, each converted from its own code.
TEST(LineGuess, RunsAcrossWindows) {
  TempDir dir;
  Mailbox box;
  const CodeNumber codes[] = {1251, 8, kaldo::kUtf8Code, 1};
  for (std::size_t run = 0; box.bytes.size() < (3u << 20) / 2; ++run) {
    for (std::size_t line = 0; line < 3 + run % 37; ++line) box.Add(kRussian[line % 3], codes[run % 4]);
  }
  dir.Write("mbox", box.bytes);
  EXPECT_EQ(RunKaldo({"-q", "mbox,??,out.txt,1208"}, In(dir)).status, 0);
  EXPECT_EQ(dir.Read("out.txt"), box.utf8);
}

}  // namespace
