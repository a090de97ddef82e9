// The real binary with standard input from /dev/null or a file and standard
// output to a file: every byte of the stream, the destination, the status.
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
#include "support/stream_report.h"

namespace {

using kaldo_test::FromFirstDifference;
using kaldo_test::In;
using kaldo_test::Report;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;
using kaldo_test::WithoutLocation;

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
  // LF line ends, and a CR in the first block: read as ever, one line, too
  // long before its end.
  std::string lf;
  while (lf.size() <= 32766) lf += "a line ended by LF\n";
  lf += '\r';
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

// -q: nothing on the redirected standard output, the destination and the
// lines on standard error as without it, before or after the tail.
TEST(ConversionStream, QuietWritesNoStream) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"a.txt,1,b.txt,1250"}, 0},
      {{"gone.txt,1,b.txt,1250"}, 1},
      {{"a.txt,1,b.txt,9"}, 2},
      {{"a.txt,1"}, 1},
      {{}, 1},  // the dialogue, its input at its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    dir.Write("a.txt", "\x80\r\n");
    const auto loud = RunKaldo(c.args, In(dir));
    const std::string written = dir.Exists("b.txt") ? dir.Read("b.txt") : "none";
    std::remove(dir.Path("b.txt").c_str());
    for (const char* quiet : {"-q", "--quiet"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + (quiet[1] == 'q' ? 0 : static_cast<std::ptrdiff_t>(args.size())), quiet);
      const auto run = RunKaldo(args, In(dir));
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, loud.err);
      EXPECT_EQ(dir.Exists("b.txt") ? dir.Read("b.txt") : "none", written);
      std::remove(dir.Path("b.txt").c_str());
    }
    EXPECT_NE(loud.out, "");
    EXPECT_EQ(loud.status, c.status);
  }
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
    EXPECT_NE(plain.out.find("\n  -q, --quiet "), std::string::npos);
    EXPECT_NE(plain.out.find("\n  --strict "), std::string::npos);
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

}  // namespace
