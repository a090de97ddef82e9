// The real binary with standard input from /dev/null or a file and standard
// output to a file: every byte of the stream, the destination, the status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "io/block_size.h"
#include "support/child_process.h"
#include "support/run_binary.h"

namespace {

using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;

const std::string kBanner = "KALDO CODEPAGE CONVERTER VER 1.10\r\n\r\n";

std::string ConversionScreen(const std::string& source, int sourceCode, const std::string& destination,
                             int destinationCode) {
  return kBanner + kBanner + "CONVERTING FILE " + source + " IN CODEPAGE " + std::to_string(sourceCode) +
         " \r\nTO FILE " + destination + " IN CODEPAGE " + std::to_string(destinationCode) + " ...\r\n";
}

std::string LineCounts(int lines) {
  std::string out;
  for (int i = 1; i <= lines; ++i) out += "LINE #: " + std::to_string(i) + " \r\n";
  return out;
}

// The report without its location, which names a place in the code.
std::string WithoutLocation(const std::string& out) {
  return std::regex_replace(out, std::regex("at address [0-9A-F]{4}:[0-9A-F]{4}"), "at address L");
}

std::string Report(const std::string& message) {
  return "\r\n" + message + " in module KALDO    at address L\r\n";
}

RunOptions In(const TempDir& dir) { return RunOptions{.cwd = dir.Path()}; }

TEST(ConversionStream, ConvertsAFileAndShowsEveryLine) {
  TempDir dir;
  dir.Write("a.txt", "\xE0\xE1\x72?x\r\nline2\r\n\xF9");  // 850 text, last line unterminated
  const auto run = RunKaldo({"a.txt,850,b.txt,852"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ConversionScreen("A.TXT", 850, "B.TXT", 852) + LineCounts(3) + "DONE.\r\n");
  // 850 to 852: the letters of 850 map to the capitals of 852.
  EXPECT_EQ(dir.Read("b.txt"), "\x61\x62\x72?x\r\nline2\r\n\x72\r\n");
}

// Where two long byte strings first differ, and the bytes from a little
// before there: "" when they are equal.
std::string FromFirstDifference(const std::string& bytes, const std::string& other) {
  if (bytes == other) return "";
  std::size_t at = 0;
  while (at < bytes.size() && at < other.size() && bytes[at] == other[at]) ++at;
  const std::size_t from = at < 20 ? 0 : at - 20;
  return "byte " + std::to_string(at) + ": " + bytes.substr(from, 60);
}

// Some 2150 lines: plain CR LF lines in runs, with lines between them read
// one at a time (a lone LF, a NUL, a lone CR) and lines over a block long.
// The counts grow a digit inside a run (9 to 10 and 99 to 100 in the first
// block's run) and on a line of its own (999 to 1000); they carry into the
// hundreds and thousands both ways. Every count is shown once, in order, and
// every line arrives converted.
TEST(ConversionStream, CountsOfMixedLinesAreEachShownOnce) {
  enum Kind { kPlain, kLoneLf, kNul, kLoneCr, kLong };
  // Counts of lines read one at a time, and counts that must come in a run
  // with the count before them.
  const std::vector<std::pair<int, Kind>> alone = {{150, kLoneCr}, {200, kLoneLf}, {1000, kNul},
                                                   {1010, kLoneLf}, {1100, kLoneCr}, {2000, kNul}};
  const std::set<int> inRun = {10, 100, 300, 1200, 2100};
  constexpr int kLines = 2150;

  std::mt19937 random(1917);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> shortLength(0, 30), longLength(600, 1400);
  const auto text = [&](std::size_t length) {
    std::string bytes;
    for (; length > 0; --length) {
      const int p = percent(random);
      bytes += p < 5 ? '\x80' : p < 10 ? '\xA0' : static_cast<char>('a' + p % 26);
    }
    return bytes;
  };
  const auto converted = [](std::string bytes) {  // code 1 to code 1250
    for (char& b : bytes) b = b == '\x80' ? '\xC0' : b == '\xA0' ? '\xE0' : b;
    return bytes;
  };
  std::string source, expected;
  std::vector<std::size_t> starts;  // of each line in the source
  std::vector<Kind> kinds;
  for (int count = 1; count <= kLines; ++count) {
    Kind kind = kPlain;
    const auto forced = std::find_if(alone.begin(), alone.end(), [count](const auto& a) { return a.first == count; });
    const bool nearRun = std::any_of(inRun.begin(), inRun.end(), [count](int n) { return std::abs(count - n) <= 2; });
    if (forced != alone.end()) {
      kind = forced->second;
    } else if (count > 110 && !nearRun) {
      const int p = percent(random);
      kind = p < 4 ? kLoneLf : p < 8 ? kNul : p < 12 ? kLoneCr : p < 15 ? kLong : kPlain;
    }
    starts.push_back(source.size());
    kinds.push_back(kind);
    // The first block: lines short enough for one run to hold counts 2 to 110.
    const std::string a = text(count <= 110 ? static_cast<std::size_t>(count % 3) : shortLength(random));
    const std::string b = text(shortLength(random));
    switch (kind) {
      case kPlain:
        source += a + "\r\n";
        expected += converted(a) + "\r\n";
        break;
      case kLoneLf:
        source += a + "x\nx" + b + "\r\n";
        expected += converted(a) + "x\nx" + converted(b) + "\r\n";
        break;
      case kNul:
        source += a + '\0' + b + "\r\n";
        expected += converted(a + b) + "\r\n";
        break;
      case kLoneCr:  // what follows never starts with an LF
        source += a + "\r";
        expected += converted(a) + "\r\n";
        break;
      case kLong: {
        const std::string line = text(longLength(random));
        source += line + "\r\n";
        expected += converted(line) + "\r\n";
        break;
      }
    }
  }
  starts.push_back(source.size());
  // The source is what it is meant to be: a count in a run follows a plain
  // line of the same block, and is one itself.
  for (const int count : inRun) {
    SCOPED_TRACE(count);
    const std::size_t line = static_cast<std::size_t>(count - 1);
    ASSERT_EQ(kinds[line - 1], kPlain);
    ASSERT_EQ(kinds[line], kPlain);
    ASSERT_EQ(starts[line - 1] / kaldo::kBlockSize, (starts[line + 1] - 1) / kaldo::kBlockSize);
  }

  TempDir dir;
  dir.Write("a.txt", source);
  const auto run = RunKaldo({"a.txt,1,b.txt,1250"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string screen = ConversionScreen("A.TXT", 1, "B.TXT", 1250), done = "DONE.\r\n";
  ASSERT_GE(run.out.size(), screen.size() + done.size());
  EXPECT_EQ(run.out.substr(0, screen.size()), screen);
  EXPECT_EQ(run.out.substr(run.out.size() - done.size()), done);
  const std::string counts = run.out.substr(screen.size(), run.out.size() - screen.size() - done.size());
  EXPECT_EQ(FromFirstDifference(counts, LineCounts(kLines)), "");
  const std::string destination = dir.Read("b.txt");
  EXPECT_EQ(destination.size(), expected.size());
  EXPECT_EQ(FromFirstDifference(destination, expected), "");
}

TEST(ConversionStream, ArgumentsAreJoinedAndFieldsTrimmed) {
  TempDir dir;
  dir.Write("a.txt", "\x80\r\n");
  const auto run = RunKaldo({"  a.txt ,", " 1 ,", "b.txt", ", 1250 ,", "ignored"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ConversionScreen("A.TXT", 1, "B.TXT", 1250) + LineCounts(1) + "DONE.\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "\xC0\r\n");
}

TEST(ConversionStream, SamplesConvertToEachOtherAndToLatin) {
  TempDir dir;
  const std::string samples = KALDO_SAMPLES;
  auto run = RunKaldo({samples + "/bg-1250.txt,1250," + dir.Path("bg.txt") + ",1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("bg.txt"), kaldo_test::ReadFile(samples + "/bg-1.txt"));
  run = RunKaldo({samples + "/ru-8.txt,8," + dir.Path("ru.txt") + ",6"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("ru.txt"), kaldo_test::ReadFile(samples + "/ru-6.txt"));
  // The table file defines the letters as code 1250 does.
  run = RunKaldo({samples + "/bg-1250.txt," + samples + "/win.tbl," + dir.Path("t.txt") + ",1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("t.txt"), kaldo_test::ReadFile(samples + "/bg-1.txt"));
  run = RunKaldo({samples + "/bg-1250.txt,1250," + dir.Path("lat.txt") + ",437"});
  EXPECT_EQ(run.status, 0);
  const std::string latin = dir.Read("lat.txt");
  EXPECT_EQ(latin.substr(0, latin.find('\n') + 1), "S\x8F" "FIJA E ST\x8FLITSATA NA B\x99LGARIJA.\r\n");
}

TEST(ConversionStream, RefusedCodeNumbersRingAndCreateNothing) {
  struct Case {
    std::string tail, message;
  } cases[] = {
      {"a,1E3,b,1", "ILLEGAL SOURCE CODEPAGE ( 1000 )"},
      {"a,-1,b,1", "ILLEGAL SOURCE CODEPAGE (-1 )"},
      {"a,1,b,5", "ILLEGAL DESTINATION CODEPAGE ( 5 )"},
      {"a,437,b,2", "CODEPAGE 437 CAN ONLY BE USED AS DESTINATION CODEPAGE!"},
      {"a,&H1B5,b,437.4", "CODEPAGE 437 CAN ONLY BE USED AS DESTINATION CODEPAGE!"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("a", "x\r\n");
    const auto run = RunKaldo({c.tail}, In(dir));
    EXPECT_EQ(run.status, 2) << c.tail;
    EXPECT_EQ(run.out, kBanner + "\a" + c.message + "\r\n") << c.tail;
    EXPECT_FALSE(dir.Exists("b")) << c.tail;
    EXPECT_EQ(run.err, "kaldo: " + c.message + "\n");
  }
}

TEST(ConversionStream, MalformedTailsEndWithTheirReportAndTouchNothing) {
  struct Case {
    std::string tail, message;
  } cases[] = {
      {"FILE.TXT", "Illegal function call"},
      {"/CP ", "Illegal function call"},
      {"A,850", "Illegal function call"},
      {"A,850,B", "Illegal function call"},
      {"A,1E5,B,1", "Overflow"},
      {"A,-32769,B,1", "Overflow"},
      {"A,437,B,1E5", "Overflow"},
      {"A,850.5%,B,1", "Type mismatch"},
      {"-H", "Illegal function call"},
      {"--HELP", "Illegal function call"},
      {"-v", "Illegal function call"},
      {"--version x", "Illegal function call"},
      {"-help", "Illegal function call"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("A", "x\r\n");
    const auto run = RunKaldo({c.tail}, In(dir));
    EXPECT_EQ(run.status, 1) << c.tail;
    EXPECT_EQ(WithoutLocation(run.out), kBanner + Report(c.message)) << c.tail;
    EXPECT_FALSE(dir.Exists("B")) << c.tail;
    EXPECT_EQ(run.err, "kaldo: " + c.message + " (see kaldo --help)\n");
  }
}

TEST(ConversionStream, FileFailuresAfterTheConversionScreen) {
  TempDir dir;
  dir.Write("a.txt", "x\r\n");
  // A missing source leaves the destination untouched.
  dir.Write("old.txt", "old content");
  auto run = RunKaldo({"missing.txt,1,old.txt,1250"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(run.out),
            ConversionScreen("MISSING.TXT", 1, "OLD.TXT", 1250) + Report("File not found"));
  EXPECT_EQ(dir.Read("old.txt"), "old content");
  // Three commas: empty names, code 0 on both sides.
  run = RunKaldo({",,,"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(run.out), ConversionScreen("", 0, "", 0) + Report("Bad file name or number"));
  // The destination named as the source, through a dot component.
  run = RunKaldo({"a.txt,1,./A.TXT,1250"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(run.out), ConversionScreen("A.TXT", 1, "./A.TXT", 1250) + Report("File already open"));
  EXPECT_EQ(dir.Read("a.txt"), "x\r\n");
}

// A run that fails before the destination's first block went out leaves an
// existing destination whole, byte for byte; a new one holds no line.
TEST(ConversionStream, FailuresBeforeTheFirstBlockKeepTheDestination) {
  struct Case {
    std::string tail, screen, message;
  };
  const std::vector<Case> cases = {
      {"a.txt,nosuch.tbl,b.txt,1", ConversionScreen("A.TXT", 0, "B.TXT", 1), "File not found"},
      {"a.txt,1,b.txt,nosuch.tbl", ConversionScreen("A.TXT", 1, "B.TXT", 0), "File not found"},
      {"a.txt,1,b.txt, short.tbl ", ConversionScreen("A.TXT", 1, "B.TXT", 0), "Input past end of file"},
      {"lf.txt,1250,b.txt,1", ConversionScreen("LF.TXT", 1250, "B.TXT", 1), "Illegal function call"},
      {"/proc/self/mem,1250,b.txt,1", ConversionScreen("/PROC/SELF/MEM", 1250, "B.TXT", 1), "Device I/O error"},
  };
  std::string lf;  // LF line ends: one line, too long before its end
  while (lf.size() <= 32766) lf += "a line ended by LF\n";
  const std::string precious = "precious\r\n" + std::string(2000, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    for (const bool existing : {true, false}) {
      TempDir dir;
      dir.Write("a.txt", "x\r\ny\r\n");
      dir.Write("short.tbl", std::string(75, 'x'));
      dir.Write("lf.txt", lf);
      if (existing) dir.Write("b.txt", precious);
      const auto run = RunKaldo({c.tail}, In(dir));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(WithoutLocation(run.out), c.screen + Report(c.message));
      // A new destination left empty is removed.
      EXPECT_EQ(dir.Exists("b.txt"), existing);
      if (existing) {
        EXPECT_EQ(dir.Read("b.txt"), precious);
      }
    }
  }
  // An empty source never opens the table file, and empties the destination.
  TempDir dir;
  dir.Write("empty.txt", "");
  dir.Write("b.txt", precious);
  const auto run = RunKaldo({"empty.txt,nosuch.tbl,b.txt,1"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ConversionScreen("EMPTY.TXT", 0, "B.TXT", 1) + "DONE.\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "");
}

// After its first block the destination holds every whole line converted
// before the failure, and nothing of its old content.
TEST(ConversionStream, AFailureAfterTheFirstBlockKeepsTheConvertedLines) {
  TempDir dir;
  std::string source, converted;
  for (int i = 0; i < 6000; ++i) {
    source += "line \x80 " + std::to_string(i) + "\r\n";
    converted += "line \xC0 " + std::to_string(i) + "\r\n";
  }
  ASSERT_GT(converted.size(), kaldo::kBlockSize);
  dir.Write("a.txt", source + std::string(40000, 'x'));
  dir.Write("b.txt", std::string(5000, 'p'));
  const auto run = RunKaldo({"a.txt,1,b.txt,1250"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(run.out),
            ConversionScreen("A.TXT", 1, "B.TXT", 1250) + LineCounts(6000) + Report("Illegal function call"));
  EXPECT_EQ(dir.Read("b.txt"), converted);
}

// Standard output's file or pipe as the destination: refused before it is
// touched, so the stream alone reaches it.
TEST(ConversionStream, StandardOutputIsNoDestination) {
  TempDir dir;
  dir.Write("a.txt", "x\r\n");
  const std::string refused = ConversionScreen("A.TXT", 1250, "/DEV/STDOUT", 1) + Report("File already open");
  auto run = RunKaldo({"a.txt,1250,/dev/stdout,1"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(run.out), refused);
  RunOptions options = In(dir);
  options.stdoutPath = dir.Path("out.txt");
  run = RunKaldo({"a.txt,1250,out.txt,1"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutLocation(dir.Read("out.txt")),
            ConversionScreen("A.TXT", 1250, "OUT.TXT", 1) + Report("File already open"));
  options = In(dir);
  options.program = "/bin/sh";
  run = RunKaldo({"-c", "\"$0\" a.txt,1250,/dev/stdout,1 | cat", KALDO_BINARY}, options);
  EXPECT_EQ(WithoutLocation(run.out), refused);
}

TEST(ConversionStream, ExistingDestinationIsReplacedExactly) {
  TempDir dir;
  dir.Write("a.txt", "ab\r\n");
  dir.Write("b.txt", std::string(5000, 'z'));
  chmod(dir.Path("b.txt").c_str(), 0640);
  const auto run = RunKaldo({"a.txt,1,b.txt,1"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("b.txt"), "ab\r\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ConversionStream, LongNamesFollowTheFitRuleInTheStream) {
  TempDir dir;
  const std::string name(70, 'n');
  dir.Write(name, "");
  const auto run = RunKaldo({name + ",1," + name + "x,1250"}, In(dir));
  EXPECT_EQ(run.status, 0);
  const std::string shown(70, 'N');
  // An item that does not fit the rest of the line starts on the next one.
  EXPECT_EQ(run.out, kBanner + kBanner + "CONVERTING FILE \r\n" + shown + "\r\n IN CODEPAGE 1 \r\nTO FILE " + shown +
                         "X\r\n IN CODEPAGE 1250 ...\r\nDONE.\r\n");
}

TEST(ConversionStream, HelpScreens) {
  const auto cp = RunKaldo({"/cp"});
  EXPECT_EQ(cp.status, 0);
  EXPECT_EQ(cp.out, kBanner +
                        "CONTENTS OF CUSTOM CODEPAGE-FILE\r\n\r\n"
                        "THE FILE SHOULD BE BINARY WITH THE CHARACTER CORRESPONDING TO EACH\r\n"
                        "CYRILLIC LETTER IN THE FOLLOWING ORDER (AS BULGARIAN KEYBOARD):\r\n"
                        "FIRST UPPERCASE: U E I SH SHT K S D Z TS\r\n"
                        " 'b' YA A O J/ZH G T N V M TJ/CH\r\n"
                        "YO J Q/@/A RUS-E F H P R L B\r\n"
                        "THEN LOWERCASE OF THE SAME LETTERS\r\n"
                        "THEN RUSSIAN 'bI'\r\n"
                        "THEN # FOLLOWED BY EITHER ANOTHER # OR THE ASCII FOR A 'No'-CHAR\r\n"
                        "THEN THE LINEDRAWCHARACTERS \xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4\r\n"
                        "THIS MAKES 31+31+1+2+11=76 CHARACTERS TOTAL\r\n"
                        "ANY CHARACTER NOT REPRESENTED SHOULD BE REPLACED WITH ? (63)\r\n\r\n");
  const std::string syntax =
      "SYNTAX:  KALDO SOURCE.EXT,CP,DEST.EXT,CP\r\n"
      "  JUST:  KALDO             WILL ASK FOR THE OPTIONS\r\n\r\n"
      "CP IS ONE OF THE FOLLOWING CODEPAGES:\r\n"
      "        437:   LATIN PHONETIC (ZUL-SWEDISH) - ONLY AS DESTINATION!\r\n"
      "        1:     ALTERNATE RUSSIAN\r\n"
      "        4:     BDS\r\n"
      "        6:     ISO 8859-5\r\n"
      "        7:     KOI-7\r\n"
      "        8:     KOI-8\r\n"
      "        850:   ZUL-CP:850\r\n"
      "        852:   ZUL-CP:852\r\n"
      "        1250:  WINDOWS CP 1250\r\n"
      "     FILENAME: USE CODEPAGE IN THIS FILENAME (TYPE 'KALDO /CP' FOR INFO)\r\n"
      "THE DESTINATIONFILE WILL BE OVERWRITTEN IF IT EXISTS\r\n"
      "THE SOURCE AND DESTINATIONFILES CAN BE ENTERED WITH FULL PATHNAMES\r\n\r\n";
  const auto help = RunKaldo({" /?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kBanner + syntax);
  // The tails of Linux habit: plain text with LF ends, status 0.
  const std::string plainHelp = std::regex_replace(kBanner + syntax, std::regex("\r\n"), "\n");
  for (const std::vector<std::string>& tail : {std::vector<std::string>{"--help"}, {"-h"}, {"", "-h"}}) {
    const auto plain = RunKaldo(tail);
    EXPECT_EQ(plain.status, 0);
    // --help goes on after them with the options and the code names.
    EXPECT_EQ(plain.out.substr(0, plainHelp.size()), plainHelp);
    EXPECT_NE(plain.out.find("\n  --lf "), std::string::npos);
    EXPECT_NE(plain.out.find(" koi8-r"), std::string::npos);
    EXPECT_EQ(plain.err, "");
  }
  for (const char* tail : {"--version", "-V"}) {
    const auto version = RunKaldo({tail});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kaldo 1.10\n");
    EXPECT_EQ(version.err, "");
  }
  // An empty tail shows the syntax and asks; end of input is fatal.
  const auto ask = RunKaldo({});
  EXPECT_EQ(ask.status, 1);
  EXPECT_EQ(WithoutLocation(ask.out),
            kBanner + syntax + "SOURCE FILENAME:" + Report("Input past end of file"));
}

TEST(ConversionStream, DialogueFromRedirectedInput) {
  TempDir dir;
  dir.Write("a.txt", "\x80\r\n");
  auto options = In(dir);
  options.stdinBytes = "a.txt\r\n1\r\nb.txt\r\n1250\r\n";
  auto run = RunKaldo({}, options);
  EXPECT_EQ(run.status, 0);
  const std::string out = run.out;
  const std::string dialogue =
      "SOURCE FILENAME:a.txt\r\nSOURCE CODEPAGE:1\r\nDESTINATION FILENAME:b.txt\r\n"
      "DESTINATION CODEPAGE:1250\r\n";
  ASSERT_NE(out.find(dialogue), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(dialogue) + dialogue.size()),
            ConversionScreen("a.txt", 1, "b.txt", 1250).substr(kBanner.size()) + LineCounts(1) + "DONE.\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "\xC0\r\n");
  // An empty answer ends quietly, before anything is touched.
  std::remove(dir.Path("b.txt").c_str());
  options.stdinBytes = "a.txt\r\n1\r\n\r\n";
  run = RunKaldo({}, options);
  EXPECT_EQ(run.status, 0);
  const std::string end = "SOURCE CODEPAGE:1\r\nDESTINATION FILENAME:\r\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  EXPECT_FALSE(dir.Exists("b.txt"));
}

// SIGTERM while the source is still being written: once a block of the
// destination went out, every line read so far is in it; before that the
// destination is as it was, a new one empty. The program ends by the signal.
TEST(ConversionStream, SignalFromOutsideKeepsWrittenLines) {
  struct Case {
    int lines;
    std::string before, after;  // the destination; none before when empty
  };
  // Enough lines for a block of the destination.
  const int lines = static_cast<int>(kaldo::kBlockSize / 14 + 100);
  std::string many;
  for (int i = 0; i < lines; ++i) many += "line of text\r\n";
  const std::string two = "line of text\r\nline of text\r\n";
  for (const Case& c : {Case{2, "", two}, Case{2, "precious\r\n", "precious\r\n"}, Case{lines, "", many},
                        Case{lines, "precious\r\n", many}}) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    if (!c.before.empty()) dir.Write("out.txt", c.before);
    const std::string script = std::string("\"") + KALDO_BINARY +
                               "\" fifo,1,out.txt,1250 & pid=$!; exec 3>fifo; i=0; while [ $i -lt " +
                               std::to_string(c.lines) +
                               " ]; do printf 'line of text\\r\\n' >&3; i=$((i+1)); done; "
                               "sleep 0.5; kill -TERM $pid; wait $pid; echo \"status $?\"";
    RunOptions options = In(dir);
    options.program = "/bin/sh";
    const auto run = RunKaldo({"-c", script}, options);
    EXPECT_NE(run.out.find("LINE #: " + std::to_string(c.lines) + " \r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status 143"), std::string::npos) << run.out;
    EXPECT_EQ(dir.Read("out.txt"), c.after);
  }
}

// A file-size limit makes the write fail: the report, not a death by SIGXFSZ.
// The last count shown is that of the line whose bytes made the failing
// block go out, also when the destination's blocks stand before or after
// the source's (dropped NULs, lone CRs that become CR LF).
TEST(ConversionStream, FileSizeLimitIsDiskFullAfterTheCountOfTheFailingLine) {
  struct Start {
    std::string source;
    int lines;
    std::size_t written;  // their bytes in the destination
  };
  for (const Start& first : {Start{"line of text\r\n", 1, 14}, Start{std::string("x\0\0\0\r\n", 6), 1, 3},
                             Start{std::string(50, '\r'), 50, 100}}) {
    SCOPED_TRACE(first.written);
    TempDir dir;
    std::string source = first.source;
    for (int i = 1; i < 20000; ++i) source += "line of text\r\n";
    dir.Write("a.txt", source);
    RunOptions options = In(dir);
    options.program = "/bin/sh";
    // Standard output goes through a pipe, which the limit does not touch.
    const auto run = RunKaldo(
        {"-c", "(ulimit -f 128; \"$0\" a.txt,1,b.txt,1250; echo \"status $?\") | cat", KALDO_BINARY}, options);
    EXPECT_NE(run.out.find("\r\nstatus 1\n"), std::string::npos);
    EXPECT_EQ(run.err, "kaldo: Disk full: b.txt\n");
    // The blocks before the failing one went out whole, and the file is cut
    // back to the last whole line in them; the failing block is the one
    // after them, sent by the line that runs past its end.
    const std::string written = dir.Read("b.txt");
    ASSERT_GT(written.size(), 0u);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    constexpr std::size_t kBlock = kaldo::kBlockSize;
    const std::size_t blocks = (written.size() + kBlock - 1) / kBlock * kBlock;
    EXPECT_LT(blocks - written.size(), 14u);
    std::size_t end = first.written;
    int failing = first.lines;
    for (; end <= blocks + kBlock; end += 14) ++failing;
    const std::string out = WithoutLocation(run.out);
    const std::string tail = "LINE #: " + std::to_string(failing) + " \r\n" + Report("Disk full");
    EXPECT_NE(out.find(tail), std::string::npos) << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
  }
}

// A dialogue driven through a pipe sees each prompt before it answers.
TEST(ConversionStream, PromptIsSentBeforeWaitingForAnAnswer) {
  TempDir dir;
  RunOptions options = In(dir);
  options.program = "/bin/sh";
  const auto run = RunKaldo(
      {"-c", "mkfifo in; \"$0\" < in > out & exec 3>in; sleep 0.5; cat out > early; printf '\\r' >&3; wait",
       KALDO_BINARY},
      options);
  EXPECT_EQ(run.status, 0);
  const std::string early = dir.Read("early");
  ASSERT_GE(early.size(), 16u);
  EXPECT_EQ(early.substr(early.size() - 16), "SOURCE FILENAME:");
}

// SIGTERM while standard output is a pipe nobody reads: the run still ends
// at once by the signal, and the destination keeps every line written.
TEST(ConversionStream, SignalEndsARunBlockedOnItsOutput) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 50000; ++i) source += "abcdefghi\r\n";
  dir.Write("a.txt", source);
  RunOptions options = In(dir);
  options.program = "/bin/sh";
  options.timeoutMs = 15000;
  const auto run = RunKaldo({"-c",
                             "mkfifo p; \"$0\" a.txt,1,b.txt,1250 > p & pid=$!; exec 3<p; sleep 0.5; "
                             "kill -TERM $pid; wait $pid; echo \"status $?\"",
                             KALDO_BINARY},
                            options);
  EXPECT_NE(run.out.find("status 143"), std::string::npos) << run.out;
  const std::string written = dir.Read("b.txt");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), source.size());
  EXPECT_EQ(written.size() % 11, 0u);
}

// ---- the ends of a run under faults ------------------------------------------

// ASCII lines ended by CR LF, which code 1250 to code 1 leaves as they are,
// with two long lines that run over the end of a block: one in the middle,
// after more than a block of short lines, and the last.
constexpr std::size_t kBlock = kaldo::kBlockSize;
constexpr std::size_t kLongLine = 30000;

struct FaultSource {
  std::string bytes;
  std::size_t longStart = 0, lastStart = 0;
};
FaultSource MakeFaultSource() {
  FaultSource source;
  int line = 0;
  // Short lines up to the last 2000 bytes of a block, `blocks` blocks or more in.
  const auto shortLinesInto = [&source, &line](std::size_t blocks) {
    while (source.bytes.size() < blocks * kBlock || source.bytes.size() % kBlock < kBlock - 2000) {
      source.bytes += "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 9 * 4), 'a') + "\r\n";
      ++line;
    }
  };
  shortLinesInto(1);
  source.longStart = source.bytes.size();
  source.bytes += std::string(kLongLine, 'l') + "\r\n";
  shortLinesInto(0);
  source.lastStart = source.bytes.size();
  source.bytes += std::string(kLongLine, 'z') + "\r\n";
  return source;
}

// The number of the block of the destination whose end lies inside the long
// line that begins at `start`, and that of the source's block that goes on
// with that line.
std::size_t WriteInside(std::size_t start) { return start / kBlock + 1; }
std::size_t ReadInside(std::size_t start) { return start / kBlock + 2; }

// The bytes up to the end of the last CR LF within the first `size`.
std::string WholeLinesWithin(const std::string& bytes, std::size_t size) {
  if (size < 2) return "";
  const std::size_t end = bytes.rfind("\r\n", size - 2);
  return end == std::string::npos ? "" : bytes.substr(0, end + 2);
}

// The real path of a file in the directory, as /proc/self/fd shows it.
std::string RealPath(const TempDir& dir, const std::string& name) {
  char* real = realpath(dir.Path().c_str(), nullptr);
  const std::string path = std::string(real != nullptr ? real : "") + "/" + name;
  free(real);
  return path;
}

// The conversion of a.txt into b.txt, 1250 to 1 unless the tail says else,
// with one fault made by the fault shim on one of the two files.
kaldo_test::RunResult RunWithFault(const TempDir& dir, const std::string& fault, const std::string& file,
                                   const std::string& tail = "a.txt,1250,b.txt,1") {
  RunOptions options = In(dir);
  options.program = "/usr/bin/env";
  return RunKaldo({"LD_PRELOAD=" KALDO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0", "KALDO_FAULT=" + fault,
                   "KALDO_FAULT_PATH=" + RealPath(dir, file), KALDO_BINARY, tail},
                  options);
}

// A signal from outside at a block read or written, or at the first cut:
// the run ends by it, and the destination holds whole lines only, as many as
// had been converted (or its old content, when no block of it went out).
// A signal that comes with the last block read still ends the run by it.
TEST(ConversionStream, ASignalLeavesTheDestinationAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::size_t size = source.bytes.size(), reads = (size + kBlock - 1) / kBlock;
  const std::size_t writeLong = WriteInside(source.longStart), readLong = ReadInside(source.longStart);
  const std::size_t readLast = ReadInside(source.lastStart);
  ASSERT_LT(kBlock * writeLong, source.longStart + kLongLine);
  ASSERT_LT(kBlock * (readLast - 1), source.lastStart + kLongLine);
  const std::string old = "old content\r\n" + std::string(3 * kBlock, 'o');
  struct Case {
    std::string what, fault, file;
    std::string after;  // the destination
  };
  const auto block = [](std::size_t number) { return std::to_string(number); };
  // The first block over the old content goes out in two writes: its whole
  // lines, then, after the cut, the rest.
  const auto writeOf = [](std::size_t number) { return std::to_string(number + 1); };
  const std::vector<Case> cases = {
      {"a blocked write", "write " + writeOf(2) + " signal", "b.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a write cut short", "write " + writeOf(2) + " part", "b.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a blocked write inside a long line", "write " + writeOf(writeLong) + " signal", "b.txt",
       source.bytes.substr(0, source.longStart)},
      {"a write inside a long line cut short", "write " + writeOf(writeLong) + " part", "b.txt",
       source.bytes.substr(0, source.longStart)},
      // The first block has gone out over the old content: the end cuts it.
      {"the cut after the first block", "ftruncate 1 signal", "b.txt", WholeLinesWithin(source.bytes, kBlock)},
      {"a blocked read", "read 3 signal", "a.txt", WholeLinesWithin(source.bytes, 2 * kBlock)},
      {"a read inside a long line", "read " + block(readLong) + " raise", "a.txt",
       source.bytes.substr(0, source.longStart)},
      {"a read inside the last line", "read " + block(readLast) + " raise", "a.txt",
       source.bytes.substr(0, source.lastStart)},
      {"the read of the last block", "read " + block(reads) + " raise", "a.txt",
       source.bytes.substr(0, source.lastStart)},  // the last line's next block to write ends it
      {"the read at the end", "read " + block(reads + 1) + " raise", "a.txt", source.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    dir.Write("b.txt", old);
    const auto run = RunWithFault(dir, c.fault, c.file);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.out.find("DONE."), std::string::npos);
    EXPECT_EQ(dir.Read("b.txt"), c.after);
  }
}

// A failed write of the destination (disk full, file size limit, a short
// write), at the first, a middle and the last block: "Disk full", once, after
// the count of the line that sent the block; the destination is cut back to
// its last whole line, a prefix of the full output.
TEST(ConversionStream, AFailedWriteLeavesTheDestinationAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::size_t size = source.bytes.size(), last = (size + kBlock - 1) / kBlock;
  const std::size_t inLong = WriteInside(source.longStart);
  const std::size_t lastHalf = (size - kBlock * (last - 1)) / 2;
  struct Case {
    std::string fault;
    std::size_t stored;  // bytes that reach the file
  };
  const auto block = [](std::size_t number) { return std::to_string(number); };
  const std::vector<Case> cases = {
      {"write 1 enospc", 0},
      {"write 1 short", kBlock / 2},
      {"write 3 efbig", 2 * kBlock},
      {"write 3 short", 2 * kBlock + kBlock / 2},
      {"write " + block(inLong) + " enospc", kBlock * (inLong - 1)},
      {"write " + block(inLong) + " short", kBlock * (inLong - 1) + kBlock / 2},
      {"write " + block(last) + " enospc", kBlock * (last - 1)},
      {"write " + block(last) + " efbig", kBlock * (last - 1)},
      {"write " + block(last) + " short", kBlock * (last - 1) + lastHalf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    const auto run = RunWithFault(dir, c.fault, "b.txt");
    EXPECT_EQ(run.status, 1);
    const std::string out = WithoutLocation(run.out);
    const std::string report = Report("Disk full");
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(out.find(report), out.size() - report.size());
    // A new destination that got no whole line is removed.
    const std::string after = dir.Exists("b.txt") ? dir.Read("b.txt") : "";
    EXPECT_EQ(dir.Exists("b.txt"), !after.empty());
    EXPECT_EQ(after, WholeLinesWithin(source.bytes, c.stored));
    if (!after.empty()) {
      EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
    }
  }
}

// A source that cannot be read names itself on standard error, while its
// first MiB is read ahead for the guess of its code (16 reads) as after.
TEST(ConversionStream, AFailedReadNamesTheSourceAlsoWhileItsCodeIsGuessed) {
  std::string text;
  while (text.size() < 17 * kBlock) text += "plain ASCII text, taken as UTF-8\r\n";
  for (const char* fault : {"read 1 eio", "read 16 eio", "read 17 eio"}) {
    SCOPED_TRACE(fault);
    TempDir dir;
    dir.Write("a.txt", text);
    const auto run = RunWithFault(dir, fault, "a.txt", "a.txt,?,b.txt,1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: Device I/O error: a.txt\n");
  }
}

// A cut of the old content that fails after the first block: the report of
// the cut's error, naming the destination, and the new text in it ends at a
// whole line, the old content that could not be cut after it.
TEST(ConversionStream, AFailedCutLeavesTheNewTextAtAWholeLine) {
  const FaultSource source = MakeFaultSource();
  const std::string old = std::string(3 * kBlock, 'o') + "\r\n";
  const std::string lines = WholeLinesWithin(source.bytes, kBlock);
  const struct {
    std::string fault, message;
  } cases[] = {
      {"ftruncate 1 eio", "Device I/O error"},
      {"ftruncate 1 eperm", "Path/File access error"},
      {"ftruncate 1 erofs", "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    dir.Write("a.txt", source.bytes);
    dir.Write("b.txt", old);
    const auto run = RunWithFault(dir, c.fault, "b.txt");
    EXPECT_EQ(run.status, 1);
    const std::string out = WithoutLocation(run.out), report = Report(c.message);
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size()), report);
    EXPECT_EQ(run.err, "kaldo: " + c.message + ": b.txt\n");
    EXPECT_EQ(FromFirstDifference(dir.Read("b.txt"), lines + old.substr(lines.size())), "");
  }
}

// A source that never ends a line (NUL bytes are dropped) ends by each of
// the signals that end a run, at once, leaving the new destination empty.
TEST(ConversionStream, ASignalEndsARunOnAnEndlessLine) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    TempDir dir;
    kaldo_test::ChildPlan plan;
    plan.argv = {KALDO_BINARY, "/dev/zero,1,o.txt,1"};
    plan.env = kaldo_test::EnvironmentWith({});
    plan.dirFd = kaldo_test::OpenHigh(dir.Path(), O_RDONLY | O_DIRECTORY);
    plan.stdinFd = kaldo_test::OpenHigh("/dev/null", O_RDONLY);
    plan.stdoutFd = kaldo_test::OpenHigh("/dev/null", O_WRONLY);
    plan.stderrFd = kaldo_test::OpenHigh("/dev/null", O_WRONLY);
    const pid_t child = kaldo_test::StartChild(plan);
    for (const int fd : {plan.dirFd, plan.stdinFd, plan.stdoutFd, plan.stderrFd}) close(fd);
    ASSERT_GT(child, 0);
    // Until the destination exists, the run may not have its handlers yet.
    const auto started = kaldo_test::Clock::now();
    while (!dir.Exists("o.txt") && kaldo_test::Clock::now() - started < std::chrono::seconds(10)) usleep(5'000);
    usleep(100'000);
    kill(child, number);
    // A generous bound: the run must end by the signal at all, not fast.
    std::optional<int> status;
    const auto sent = kaldo_test::Clock::now();
    while (!(status = kaldo_test::ReapIfEnded(child)) && kaldo_test::Clock::now() - sent < std::chrono::seconds(5))
      usleep(5'000);
    if (!status) status = kaldo_test::KillAndReap(child);
    EXPECT_EQ(*status, 128 + number);
    EXPECT_EQ(dir.Read("o.txt"), "");
  }
}

// Standard input, output and error closed at start, in every combination:
// the destination is what a normal run writes, and nothing else. (Enough
// lines for the screen stream to be written while the destination is open.)
TEST(ConversionStream, ClosedStandardDescriptorsLeaveTheDestinationAsItIs) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "line " + std::to_string(i) + "\r\n";
  TempDir dir;
  dir.Write("a.txt", source);
  RunOptions options = In(dir);
  options.program = "/bin/sh";
  for (int closed = 1; closed < 8; ++closed) {
    std::string redirections;
    if ((closed & 1) != 0) redirections += " <&-";
    if ((closed & 2) != 0) redirections += " >&-";
    if ((closed & 4) != 0) redirections += " 2>&-";
    SCOPED_TRACE(redirections);
    std::remove(dir.Path("b.txt").c_str());
    const auto run = RunKaldo({"-c", "\"$0\" a.txt,1250,b.txt,1" + redirections + "; echo \"status $?\"", KALDO_BINARY},
                              options);
    const std::string status = "status 0\n";
    ASSERT_GE(run.out.size(), status.size());
    EXPECT_EQ(run.out.substr(run.out.size() - status.size()), status);
    EXPECT_EQ(FromFirstDifference(dir.Read("b.txt"), source), "");
  }
}

}  // namespace
