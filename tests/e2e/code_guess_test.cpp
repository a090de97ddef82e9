// The real binary telling codes: kaldo --guess FILE... with its lines and
// exit status, and "?" or "auto" as the source code of a conversion, on the
// command line, in the dialogue and from a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/line_conversion.h"
#include "support/pty_screen.h"
#include "support/run_binary.h"

namespace {

using kaldo::BuildConverter;
using kaldo::ConvertLine;
using kaldo::kUtf16Code;
using kaldo::kUtf8Code;
using kaldo::LineConverter;
using kaldo_test::PtySession;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;

RunOptions In(const TempDir& dir) { return RunOptions{.cwd = dir.Path()}; }

std::string Sample(const std::string& name) { return kaldo_test::ReadFile(std::string(KALDO_SAMPLES) + "/" + name); }

// Russian text in UTF-8, turned into each code by kaldo itself.
const std::string kRussian =
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 - \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 "
    "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD0\xB8, \xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4 \xD0\xBD\xD0\xB0 "
    "\xD1\x80\xD0\xB5\xD0\xBA\xD0\xB5.\r\n";

// A name too short to tell 1251 from 850: "Георги" in 1251, and in UTF-8.
const std::string kName = "\xC3\xE5\xEE\xF0\xE3\xE8\r\n";
const std::string kNameInUtf8 = "\xD0\x93\xD0\xB5\xD0\xBE\xD1\x80\xD0\xB3\xD0\xB8\r\n";

TEST(CodeGuess, EachFileGetsItsLineAndTheStatusSaysWhatCame) {
  TempDir dir;
  dir.Write("bg-1.txt", Sample("bg-1.txt"));
  dir.Write("ru-8.txt", Sample("ru-8.txt"));
  dir.Write("readme", "This is plain English text, with nothing else in it.\r\n");
  dir.Write("empty", "");
  dir.Write("u.txt", kRussian);
  struct Case {
    std::vector<std::string> files;
    std::string out;
    int status;
  } cases[] = {
      {{"bg-1.txt", "ru-8.txt", "u.txt"}, "bg-1.txt: 1 ALTERNATE RUSSIAN\nru-8.txt: 8 KOI-8\nu.txt: 1208 UTF-8\n", 0},
      {{"ru-8.txt", "readme", "empty"}, "ru-8.txt: 8 KOI-8\nreadme: - no Cyrillic text\nempty: - no Cyrillic text\n", 1},
      {{"gone.txt", "readme", "BG-1.TXT"},
       "gone.txt: File not found\nreadme: - no Cyrillic text\nBG-1.TXT: 1 ALTERNATE RUSSIAN\n", 2},
      {{"--help"}, "--help: File not found\n", 2},  // every word after --guess is a file
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--guess"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const auto run = RunKaldo(args, In(dir));
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << c.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(CodeGuess, StandardInputIsReadForDashOrNoFile) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--guess"}, {"--guess", "-"}}) {
    RunOptions options = In(dir);
    options.stdinBytes = Sample("ru-6.txt");
    const auto run = RunKaldo(args, options);
    EXPECT_EQ(run.out, "-: 6 ISO 8859-5\n");
    EXPECT_EQ(run.status, 0);
  }
  // A terminal there is not read.
  PtySession s({"--guess"}, {.cwd = dir.Path()});
  EXPECT_EQ(s.WaitForExit(), 2);
  EXPECT_NE(s.Screen().find("-: Bad file mode"), std::string::npos) << s.Screen();
}

// "?" converts from the code told from the source, which the screen shows.
TEST(CodeGuess, AGuessedSourceCodeConverts) {
  TempDir dir;
  dir.Write("a.txt", Sample("bg-1250.txt"));
  dir.Write("ascii.txt", "plain text\r\n");
  dir.Write("latin1.txt", "caf\xE9 au lait\r\n");
  const auto run = RunKaldo({"a.txt, ? ,b.txt,1208"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("CONVERTING FILE A.TXT IN CODEPAGE 1251 \r\n"), std::string::npos) << run.out;
  RunKaldo({"a.txt,1251,c.txt,1208"}, In(dir));
  EXPECT_EQ(dir.Read("b.txt"), dir.Read("c.txt"));
  // No Cyrillic text: UTF-8 when it is well-formed, else refused.
  const auto ascii = RunKaldo({"ascii.txt,AUTO,d.txt,1"}, In(dir));
  EXPECT_EQ(ascii.status, 0);
  EXPECT_NE(ascii.out.find("IN CODEPAGE 1208 \r\n"), std::string::npos) << ascii.out;
  EXPECT_EQ(dir.Read("d.txt"), "plain text\r\n");
  const auto refused = RunKaldo({"latin1.txt,?,e.txt,1"}, In(dir));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.out.find("\aILLEGAL SOURCE CODEPAGE ( ? )\r\n"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.err, "kaldo: ILLEGAL SOURCE CODEPAGE ( ? )\n");
  EXPECT_FALSE(dir.Exists("e.txt"));
  const auto missing = RunKaldo({"gone.txt,?,f.txt,1"}, In(dir));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kaldo: File not found: gone.txt\n");
}

// From a pipe the bytes read for the guess are converted first, then the rest.
TEST(CodeGuess, AGuessedPipeIsConvertedWhole) {
  TempDir dir;
  std::string big;
  while (big.size() < 3u << 20) big += Sample("ru-8.txt");
  dir.Write("big.txt", big);
  RunOptions options = In(dir);
  options.stdinBytes = big;
  const auto piped = RunKaldo({"-,?,-,1208"}, options);
  EXPECT_EQ(piped.status, 0);
  RunKaldo({"big.txt,8,c.txt,1208"}, In(dir));
  EXPECT_EQ(piped.out, dir.Read("c.txt"));
}

// The guess reads past the first 1 MiB of a regular file: pieces spread over
// the rest show its code, and bytes there that contradict a guess of UTF-8
// end the run before wrong text is written.
TEST(CodeGuess, TheWholeOfALongFileIsHeard) {
  TempDir dir;
  std::string ascii;
  while (ascii.size() < 1100000) ascii += "Plain English text, line after line of it.\r\n";
  std::string windows;
  while (windows.size() < 500000) windows += Sample("bg-1250.txt");
  dir.Write("late.txt", ascii + windows);
  const auto guessed = RunKaldo({"--guess", "late.txt"}, In(dir));
  EXPECT_EQ(guessed.out, "late.txt: 1251 CP1251\n");
  EXPECT_EQ(RunKaldo({"late.txt,?,b.txt,1208"}, In(dir)).status, 0);
  RunKaldo({"late.txt,1251,c.txt,1208"}, In(dir));
  EXPECT_EQ(dir.Read("b.txt"), dir.Read("c.txt"));
  // 5 MiB of ASCII with one Latin-1 byte where no piece is read: guessed
  // UTF-8, then refused there.
  std::string text;
  while (text.size() < (5u << 20)) text += "Plain English text, line after line of it.\r\n";
  text.replace((1u << 20) + (128u << 10), 4, "caf\xE9");
  dir.Write("cafe.txt", text);
  EXPECT_EQ(RunKaldo({"--guess", "cafe.txt"}, In(dir)).out, "cafe.txt: - no Cyrillic text\n");
  const auto refused = RunKaldo({"cafe.txt,?,d.txt,1"}, In(dir));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kaldo: Bad file mode: cafe.txt\n");
  EXPECT_NE(refused.out.find("IN CODEPAGE 1208 \r\n"), std::string::npos);
  EXPECT_NE(refused.out.find("Bad file mode in module"), std::string::npos) << refused.out;
}

// A name too short to tell 1251 from 850: --guess says so, with status 1;
// a conversion takes the better one and says so on standard error.
TEST(CodeGuess, AnUnsureGuessSaysSo) {
  TempDir dir;
  dir.Write("name.txt", kName);
  const auto guessed = RunKaldo({"--guess", "name.txt"}, In(dir));
  EXPECT_EQ(guessed.out, "name.txt: ? 1251 CP1251 or 850 ZUL-CP:850\n");
  EXPECT_EQ(guessed.status, 1);
  const auto converted = RunKaldo({"name.txt,?,out.txt,1208"}, In(dir));
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.err, "kaldo: unsure of the code, took 1251 (or 850): name.txt\n");
  EXPECT_EQ(dir.Read("out.txt"), kNameInUtf8);
}

// --codes narrows the guess, for --guess and for a conversion from "?".
TEST(CodeGuess, CodesNarrowTheGuess) {
  TempDir dir;
  dir.Write("name.txt", kName);
  dir.Write("ru-8.txt", Sample("ru-8.txt"));
  const auto guessed = RunKaldo({"--codes", "cp1251,1", "--guess", "name.txt", "ru-8.txt"}, In(dir));
  EXPECT_EQ(guessed.out, "name.txt: 1251 CP1251\nru-8.txt: - no Cyrillic text\n");
  EXPECT_EQ(guessed.status, 1);
  const auto converted = RunKaldo({"name.txt,?,out.txt,1208", "--codes=1251"}, In(dir));
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.err, "");
  EXPECT_EQ(dir.Read("out.txt"), kNameInUtf8);
  const auto wrong = RunKaldo({"--codes=437", "name.txt,?,out.txt,1208"}, In(dir));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "kaldo: Illegal function call (see kaldo --help)\n");
}

TEST(CodeGuess, TheDialogueTakesAGuessToo) {
  TempDir dir;
  dir.Write("a.txt", Sample("ru-6.txt"));
  RunOptions options = In(dir);
  options.stdinBytes = "a.txt\r\n?\r\nb.txt\r\n1208\r\n";
  const auto run = RunKaldo({}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("CONVERTING FILE a.txt IN CODEPAGE 6 \r\n"), std::string::npos) << run.out;
  RunKaldo({"a.txt,6,c.txt,1208"}, In(dir));
  EXPECT_EQ(dir.Read("b.txt"), dir.Read("c.txt"));
}

// UTF-16 with and without a byte order mark: --guess names 1200, and "?"
// converts from it.
TEST(CodeGuess, Utf16WithAndWithoutAMark) {
  LineConverter converter = BuildConverter(kUtf8Code, kUtf16Code, {}, {});
  const std::string units(ConvertLine(converter, kRussian));
  TempDir dir;
  dir.Write("marked.txt", "\xFF\xFE" + units);
  dir.Write("bare.txt", units);
  const auto run = RunKaldo({"--guess", "marked.txt", "bare.txt"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "marked.txt: 1200 UTF-16\nbare.txt: 1200 UTF-16\n");
  for (const std::string name : {"marked.txt", "bare.txt"}) {
    EXPECT_EQ(RunKaldo({name + ",?,out.txt,utf8"}, In(dir)).status, 0);
    EXPECT_EQ(dir.Read("out.txt"), kRussian) << name;
  }
}

}  // namespace
