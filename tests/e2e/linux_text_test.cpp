// The real binary with Linux text: --lf and --crlf, "-" as standard input
// and output, the option words, the code names and the line on standard
// error that a failure adds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/run_binary.h"

namespace {

using kaldo_test::PtyOptions;
using kaldo_test::PtySession;
using kaldo_test::RunKaldo;
using kaldo_test::RunOptions;
using kaldo_test::TempDir;

RunOptions In(const TempDir& dir) { return RunOptions{.cwd = dir.Path()}; }

// A shell command line run in the directory; "$K" is the program.
kaldo_test::RunResult Shell(const TempDir& dir, const std::string& script) {
  RunOptions options = In(dir);
  options.program = "/bin/bash";
  return RunKaldo({"-c", "K=\"$0\"; " + script, KALDO_BINARY}, options);
}

std::string LastCount(const std::string& out) {
  const std::size_t at = out.rfind("LINE #: ");
  return at == std::string::npos ? "" : out.substr(at + 8, out.find(' ', at + 8) - at - 8);
}

// Code 1 to code 1250: 80h becomes C0h, and a long stretch of lines of every
// kind crosses the 64 KiB blocks, in runs and one by one.
TEST(LinuxText, LineEndsInAndOut) {
  std::string longIn, longLf, longCrLf;
  int longLines = 0;
  for (int i = 0; longIn.size() < 200000; ++i, ++longLines) {
    const std::string text = "line \x80 " + std::to_string(i);
    const std::string converted = "line \xC0 " + std::to_string(i);
    const char* const ends[] = {"\n", "\r\n", "\r", "\n"};
    longIn += text + ends[i % 7 % 4];
    longLf += converted + "\n";
    longCrLf += converted + "\r\n";
  }
  struct Case {
    std::string name, option, in, out;
    int lines;
  } cases[] = {
      {"LF", "--lf", "a\x80\nb\n", "a\xC0\nb\n", 2},
      {"LF to CR LF", "--crlf", "a\x80\nb\n", "a\xC0\r\nb\r\n", 2},
      {"CR", "--lf", "a\rb\r", "a\nb\n", 2},
      {"CR LF", "--lf", "a\r\nb\r\n", "a\nb\n", 2},
      {"mixed", "--lf", "a\r\nb\nc\rd", "a\nb\nc\nd\n", 4},
      {"LF CR is two ends", "--lf", "a\n\rb\n", "a\n\nb\n", 3},
      {"last line without an end", "--crlf", "a\nb", "a\r\nb\r\n", 2},
      {"empty", "--lf", "", "", 0},
      {"LF inside a line without an option", "--", "a\nb\r\nc\n", "a\nb\r\nc\n\r\n", 2},
      {"long, LF out", "--lf", longIn, longLf, longLines},
      {"long, CR LF out", "--crlf", longIn, longCrLf, longLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("a.txt", c.in);
    const auto run = RunKaldo({c.option, "a.txt,1,b.txt,1250"}, In(dir));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.Read("b.txt"), c.out);
    EXPECT_EQ(LastCount(run.out), c.lines == 0 ? "" : std::to_string(c.lines));
  }
  // An LF line over 32766 bytes is too long with --lf as without it.
  TempDir dir;
  dir.Write("a.txt", "short\n" + std::string(40000, 'x') + "\n");
  const auto run = RunKaldo({"--lf", "a.txt,1,b.txt,1250"}, In(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kaldo: Illegal function call: a.txt\n");
  EXPECT_EQ(LastCount(run.out), "1");  // the count goes up once the line is read
}

TEST(LinuxText, LineFeedsWithEveryCodePairAndTableFiles) {
  TempDir dir;
  dir.Write("a.txt", "\xD0\x90\xD0\xB1\n\xD0\xB2\n");  // "Аб", "в" in UTF-8
  auto run = RunKaldo({"--lf", "a.txt,1208,b.txt,1251"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("b.txt"), "\xC0\xE1\n\xE2\n");
  run = RunKaldo({"--lf", "b.txt,1251,c.txt,1208"}, In(dir));
  EXPECT_EQ(dir.Read("c.txt"), dir.Read("a.txt"));
  std::string table(76, '?');
  table[0] = 'Z';  // the first letter's byte in the table file
  dir.Write("t.tbl", table);
  dir.Write("d.txt", "Z\nZ\r\n");
  run = RunKaldo({"--lf", "d.txt,t.tbl,e.txt,t.tbl"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("e.txt"), "Z\nZ\n");
}

TEST(LinuxText, StandardInputAndOutput) {
  TempDir dir;
  dir.Write("a.txt", "\x80\r\nx\r\n");
  dir.Write("-", "\x80\r\n");
  // From a file: the console as usual.
  RunOptions fromFile = In(dir);
  fromFile.stdinPath = dir.Path("a.txt");
  auto run = RunKaldo({"-,1,b.txt,1250"}, fromFile);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("CONVERTING FILE - IN CODEPAGE 1 "), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("b.txt"), "\xC0\r\nx\r\n");
  // Standard output holds the converted lines alone, nothing on standard error.
  run = RunKaldo({"a.txt,1,-,1250"}, In(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\xC0\r\nx\r\n");
  EXPECT_EQ(run.err, "");
  // From a pipe, to a pipe, both at once; ./- is a file.
  run = Shell(dir, "printf 'a\\x80\\n' | \"$K\" --lf -,1,-,1250 | od -An -c");
  EXPECT_EQ(run.out, "   a 300  \\n\n");
  run = Shell(dir, "\"$K\" ./-,1,-,1250 | cat");
  EXPECT_EQ(run.out, "\xC0\r\n");
  // Standard output is never cut: >> adds to it.
  dir.Write("out.txt", "old\n");
  run = Shell(dir, "\"$K\" a.txt,1,-,1250 >> out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("out.txt"), "old\n\xC0\r\nx\r\n");
  // The source's own file as standard output, and "-" on both sides of one file.
  for (const std::string script : {"\"$K\" a.txt,1,-,1250 >> a.txt", "\"$K\" -,1,-,1250 < a.txt >> a.txt"}) {
    SCOPED_TRACE(script);
    run = Shell(dir, script);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: File already open: -\n");
    EXPECT_EQ(dir.Read("a.txt"), "\x80\r\nx\r\n");
  }
}

TEST(LinuxText, AReaderThatGoesAwayEndsTheFilterBySigpipe) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "a line of text\n";
  dir.Write("a.txt", many);
  const auto run =
      Shell(dir, "\"$K\" --lf a.txt,1,-,1250 | head -1; echo \"status ${PIPESTATUS[0]}\"");
  EXPECT_EQ(run.out, "a line of text\nstatus 141\n");
  EXPECT_EQ(run.err, "");
}

TEST(LinuxText, EachLineOfAPipelineGoesOutAsItComes) {
  TempDir dir;
  // The second line comes only after the first has come through.
  const auto run = Shell(dir,
                         "{ printf 'one\\n'; sleep 2; printf 'two\\n'; } | \"$K\" --lf -,1,-,1250 | "
                         "{ read -t 1 line && echo \"got $line\"; cat; }");
  EXPECT_EQ(run.out, "got one\ntwo\n");
}

TEST(LinuxText, TerminalAsStandardInputIsRefused) {
  TempDir dir;
  PtySession s({"-,1,b.txt,1250"}, {.cwd = dir.Path()});
  EXPECT_TRUE(s.WaitForText("Bad file mode in module KALDO")) << s.Screen();
  s.Pump(300);
  s.Send("\r");
  EXPECT_EQ(s.WaitForExit(), 1);
  // Standard error is the console's terminal: no line of its own there.
  EXPECT_EQ(s.Screen().find("kaldo: "), std::string::npos) << s.Screen();
  EXPECT_FALSE(dir.Exists("b.txt"));
}

TEST(LinuxText, OneLineOnStandardErrorPerFailure) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"missing.txt,1,b.txt,1250"}, 1, "kaldo: File not found: missing.txt\n"},
      {{"a.txt,1,b.txt, nosuch.tbl "}, 1, "kaldo: File not found: nosuch.tbl\n"},
      {{"a.txt,1,-,5"}, 2, "kaldo: ILLEGAL DESTINATION CODEPAGE ( 5 )\n"},
      {{"a.txt,1,b.txt"}, 1, "kaldo: Illegal function call (see kaldo --help)\n"},
      {{"a.txt,1.5%,b.txt,1"}, 1, "kaldo: Type mismatch (see kaldo --help)\n"},
      {{"a.txt,1207,b.txt,1"}, 2, "kaldo: ILLEGAL SOURCE CODEPAGE ( 1207 )\n"},
      {{"missing.txt,1,-,1"}, 1, "kaldo: File not found: missing.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    dir.Write("a.txt", "x\r\n");
    const auto run = RunKaldo(c.args, In(dir));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(dir.Exists("b.txt"));
    // A filter writes nothing else.
    if (c.args[0].find(",-,") != std::string::npos) {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(LinuxText, OptionWords) {
  TempDir dir;
  dir.Write("a.txt", "a\nb\r\n");
  dir.Write("--lf", "c\nd\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string file, bytes;
  } cases[] = {
      {{"--", "a.txt,1,b.txt,1250"}, "b.txt", "a\nb\r\n"},
      {{"--crlf", "--lf", "a.txt,1,b.txt,1250"}, "b.txt", "a\nb\n"},
      {{"--lf,1,b.txt,1250"}, "b.txt", "c\nd\r\n"},  // a tail naming the file "--lf"
      {{"--", "--lf,1,b.txt,1250"}, "b.txt", "c\nd\r\n"},
      {{"a.txt,1,b.txt,1250", "--lf"}, "b.txt", "a\nb\r\n"},  // the tail's: code "1250 --LF"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::remove(dir.Path(c.file).c_str());
    const auto run = RunKaldo(c.args, In(dir));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.Read(c.file), c.bytes);
  }
  for (const std::string unknown : {"--x", "--LF", "--lf=1"}) {
    const auto run = RunKaldo({unknown, "a.txt,1,c.txt,1250"}, In(dir));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: Illegal function call (see kaldo --help)\n");
    EXPECT_FALSE(dir.Exists("c.txt"));
  }
  // --help and --version win wherever the option words stand.
  EXPECT_EQ(RunKaldo({"--lf", "--x", "--version", "--help"}).out, "kaldo 1.10\n");
  EXPECT_EQ(RunKaldo({"--lf", "--help", "a.txt"}).out.rfind("KALDO CODEPAGE CONVERTER", 0), 0u);
  // The dialogue with --lf, answered with LF ends.
  RunOptions options = In(dir);
  options.stdinBytes = "a.txt\n1\nd.txt\n1250\n";
  const auto run = RunKaldo({"--lf"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("d.txt"), "a\nb\n");
  EXPECT_NE(run.out.find("SOURCE FILENAME:a.txt\r\nSOURCE CODEPAGE:1\r\n"), std::string::npos) << run.out;
}

TEST(LinuxText, CodeNames) {
  TempDir dir;
  dir.Write("a.txt", "\x80\r\n");
  dir.Write("mik", std::string(76, '?'));  // a code name wins over a table file
  struct Case {
    std::string tail, screen, bytes;
  } cases[] = {
      {"a.txt, CP866 ,b.txt,windows-1251", " IN CODEPAGE 1 \r\nTO FILE B.TXT IN CODEPAGE 1251 ", "\xC0\r\n"},
      {"a.txt,ibm866,b.txt,Utf-8", " IN CODEPAGE 1 \r\nTO FILE B.TXT IN CODEPAGE 1208 ", "\xD0\x90\r\n"},
      {"a.txt,mik,b.txt,koi8-r", " IN CODEPAGE 4 \r\nTO FILE B.TXT IN CODEPAGE 8 ", "\xE1\r\n"},
      {"a.txt,iso-8859-5,b.txt,KOI-7", " IN CODEPAGE 6 \r\nTO FILE B.TXT IN CODEPAGE 7 ", "\x80\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const auto run = RunKaldo({c.tail}, In(dir));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
    EXPECT_EQ(dir.Read("b.txt"), c.bytes);
  }
  RunOptions options = In(dir);
  options.stdinBytes = "a.txt\r\ncp1251\r\nb.txt\r\nutf8\r\n";
  const auto run = RunKaldo({}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("b.txt"), "\xD0\x82\r\n");  // 80h in CP1251 is Ђ
}

// --help lists the codes beyond the syntax screen and the names of every
// code, one line a code, in the order of the syntax screen.
TEST(LinuxText, HelpListsTheCodesBeyondTheSyntaxScreenAndTheNames) {
  const std::string help = RunKaldo({"--help"}).out;
  EXPECT_NE(help.find("\nMore codepages: 1251 CP1251 (Windows Cyrillic), 1208 UTF-8.\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\nCodepage names, in any case, in place of the number:\n"
                      "  1      cp866 ibm866\n"
                      "  4      mik\n"
                      "  6      iso-8859-5 iso8859-5\n"
                      "  7      koi7 koi-7\n"
                      "  8      koi8 koi8-r\n"
                      "  1251   cp1251 windows-1251\n"
                      "  1208   utf-8 utf8\n"
                      "SOURCE \"-\""),
            std::string::npos)
      << help;
}

}  // namespace
