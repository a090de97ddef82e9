// The real binary with Linux text: --lf and --crlf, LF text told from the
// first block, data after the byte 1Ah, "-" as standard input and output,
// the option words, the code names and the line on standard error that a
// failure adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "io/block_size.h"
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

// The longest line, 32766 bytes, with LF alone or CR LF, first or after
// other lines (where runs of plain lines take it): kept; one byte more is too
// long wherever it stands.
TEST(LinuxText, TheLongestLineEndedByLineFeedAlone) {
  const std::string longest(32766, 'x'), over(32767, 'y');
  struct Case {
    std::string name, in;
    bool kept;
  } cases[] = {
      {"longest first", longest + "\n", true},
      {"longest later", "a\nb\r\n" + longest + "\nc\n", true},
      {"longest ended by CR LF later", "a\n" + longest + "\r\nc\n", true},
      {"over first", over + "\n", false},
      {"over later", "a\n" + over + "\n", false},
      {"over after CR LF lines", "a\r\nb\r\n" + over + "\nc\n", false},
  };
  for (const std::string option : {"--lf", "--crlf"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(option + " " + c.name);
      TempDir dir;
      dir.Write("a.txt", c.in);
      const auto run = RunKaldo({option, "a.txt,1,b.txt,1250"}, In(dir));
      EXPECT_EQ(run.status, c.kept ? 0 : 1);
      if (c.kept) {
        std::string out = c.in;
        for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos;) out.erase(at, 1);
        if (option == "--crlf")
          for (std::size_t at = 0; (at = out.find('\n', at)) != std::string::npos; at += 2) out.insert(at, 1, '\r');
        EXPECT_EQ(dir.Read("b.txt"), out);
      } else {
        EXPECT_EQ(run.err, "kaldo: Illegal function call: a.txt\n");
      }
    }
  }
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

// LF text into UTF-8 through the destination's blocks: where the CRs
// dropped leave the block a byte or two of room, a form cut at its end is
// still put together whole.
TEST(LinuxText, LineFeedsIntoUtf8KeepFormsCutAtABlocksEnd) {
  for (const std::size_t width : {2u, 7u, 11u}) {
    SCOPED_TRACE("line of " + std::to_string(width + 2) + " bytes");
    std::string source, text;
    for (int line = 0; line < 20000; ++line) {
      source += std::string(width, '\x98') + "\x85" "a\r\n";  // U+FFFD, "…" in code 1251
      for (std::size_t i = 0; i < width; ++i) text += "\xEF\xBF\xBD";
      text += "\xE2\x80\xA6" "a\n";
    }
    TempDir dir;
    dir.Write("a.txt", source);
    const auto run = RunKaldo({"--lf", "a.txt,1251,b.txt,1208"}, In(dir));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(dir.Read("b.txt") == text);
  }
}

// A byte order mark at the start of a UTF-8 source is dropped before the
// line rules, except into UTF-8, where lines are copied unchanged.
TEST(LinuxText, AByteOrderMarkStaysOnlyIntoUtf8) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string tail, in, out;
  } cases[] = {
      {"a.txt,1208,b.txt,1251", mark + "\xD0\x90\r\n", "\xC0\r\n"},
      {"a.txt,1208,b.txt,1251", mark, ""},
      {"a.txt,1208,b.txt,1208", mark + "\xD0\x90\r\n", mark + "\xD0\x90\r\n"},
      {"a.txt,1208,b.txt,1208", mark, mark + "\r\n"},
      {"a.txt,?,b.txt,1208", mark + "abc\r\n", mark + "abc\r\n"},  // guessed as 1208
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail + " from " + std::to_string(c.in.size()) + " bytes");
    TempDir dir;
    dir.Write("a.txt", c.in);
    const auto run = RunKaldo({c.tail}, In(dir));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.Read("b.txt"), c.out);
  }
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
  // Standard output is written after what it holds: >> adds to it.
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

// SIGPIPE sent from outside ends a filter as SIGTERM does: every line
// converted before it is written whole, into a file or a pipe, then the
// signal ends the program (141). The source is a FIFO whose writer waits.
TEST(LinuxText, SigpipeFromOutsideKeepsTheConvertedLines) {
  std::string bulk;  // Cyrillic in code 1251, two bytes a letter in UTF-8
  for (int i = 0; bulk.size() < 300000; ++i) bulk += "\xF1\xF2\xF0 " + std::to_string(i) + " \xE0\xE1\xE2\r\n";
  const std::string toFile = "> out.txt & pid=$!;", toPipe = "> p & pid=$!; cat p > out.txt &";
  struct Case {
    std::string what, source, output;  // standard output
  } cases[] = {
      {"two lines into a file", "one\r\ntwo\r\n", toFile},
      {"blocks into a file", bulk, toFile},
      {"blocks into a pipe", bulk, toPipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", c.source);
    const std::string whole = RunKaldo({"a.txt,1251,-,1208"}, In(dir)).out;
    ASSERT_FALSE(whole.empty());
    const auto run = Shell(dir, "mkfifo f p; (cat a.txt; sleep 2) > f 2> /dev/null & \"$K\" -,1251,-,1208 < f " +
                                    c.output + " sleep 0.5; kill -PIPE $pid; wait $pid; echo \"status $?\"; wait");
    EXPECT_EQ(run.out, "status 141\n");
    EXPECT_EQ(run.err, "");
    const std::string out = dir.Read("out.txt");
    EXPECT_EQ(out.size(), whole.size());
    EXPECT_TRUE(out == whole);
  }
}

// After a failed write the filter's standard output ends at a whole line: a
// file is cut back to the last whole line the program wrote, never into what
// it held before (>>) nor where it holds more than the program wrote (1<>);
// a pipe is given the rest of the block up to its last whole line, when it
// takes it. One report, on standard error.
TEST(LinuxText, AFailedWriteLeavesStandardOutputAtAWholeLine) {
  std::string source;  // Cyrillic in code 1251, two bytes a letter in UTF-8
  for (int i = 0; source.size() < 300000; ++i) source += "\xF1\xF2\xF0 " + std::to_string(i) + " \xE0\xE1\xE2\r\n";
  constexpr std::size_t kBlock = 65536;
  const std::string longOld(3 * kBlock, 'o');
  struct Case {
    std::string what, old, script, err;
    std::size_t stored;     // bytes of the output that reached standard output
    bool cut = true;        // back to the last whole line among them
  } cases[] = {
      {"a size limit", "", "(ulimit -f 64; \"$K\" a.txt,1251,-,1208 > out.txt)", "Disk full", kBlock},
      {"a size limit, appended", "old\n", "(ulimit -f 64; \"$K\" a.txt,1251,-,1208 >> out.txt)", "Disk full", kBlock - 4},
      {"nothing appended", "old\n", "Fault out.txt 'write 1 enospc' >> out.txt", "Disk full", 0},
      {"an I/O error", "", "Fault out.txt 'write 2 eio' > out.txt", "Device I/O error", kBlock},
      {"a short write, appended", "old\n", "Fault out.txt 'write 2 short' >> out.txt", "Disk full", kBlock + kBlock / 2},
      {"over a longer file, not cut", longOld, "Fault out.txt 'write 2 eio' 1<> out.txt", "Device I/O error", kBlock,
       false},
      {"a short write into a pipe", "", "mkfifo p; cat p > out.txt & Fault p 'write 2 half' > p; s=$?; wait; (exit $s)",
       "Disk full", 2 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", source);
    const std::string whole = RunKaldo({"a.txt,1251,-,1208"}, In(dir)).out;
    ASSERT_GT(whole.size(), 3 * kBlock);
    if (!c.old.empty()) dir.Write("out.txt", c.old);
    const auto run = Shell(dir,
                           "Fault() { env LD_PRELOAD=" KALDO_FAULT_SHIM " ASAN_OPTIONS=verify_asan_link_order=0 "
                           "KALDO_FAULT_PATH=\"$(pwd -P)/$1\" KALDO_FAULT=\"$2\" \"$K\" a.txt,1251,-,1208; }; " +
                               c.script + "; echo \"status $?\"");
    EXPECT_EQ(run.out, "status 1\n");
    EXPECT_EQ(run.err, "kaldo: " + c.err + ": -\n");
    const std::string out = dir.Read("out.txt");
    const std::string expected =
        c.cut ? c.old + (c.stored == 0 ? "" : whole.substr(0, whole.rfind('\n', c.stored - 1) + 1))
              : whole.substr(0, c.stored) + c.old.substr(c.stored);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

// Standard input or output closed at start, where the run uses it, is a
// failure: a channel that is not open (52), with its line on standard error.
// --guess ends with 2 for an answer it cannot write; --help only fails where
// its output is closed.
TEST(LinuxText, AClosedStandardStreamInUseIsAFailure) {
  const std::string closed = "kaldo: Bad file name or number: -\n";
  struct Case {
    std::string script, out, err;
    std::optional<std::string> destination = std::nullopt;  // d.txt after the run
  } cases[] = {
      {"\"$K\" a.txt,1251,-,1208 >&-", "status 1\n", closed},
      {"\"$K\" empty.txt,1251,-,1208 >&-", "status 1\n", closed},
      {"\"$K\" -,1251,d.txt,1208 <&- > /dev/null", "status 1\n", closed},
      {"\"$K\" -,1251,-,1208 <&- > d.txt", "status 1\n", closed, ""},
      {"\"$K\" --guess a.txt >&-", "status 2\n", closed},
      {"\"$K\" --guess a.txt > /dev/full", "status 2\n", "kaldo: Device I/O error: -\n"},
      {"\"$K\" --guess <&-", "-: Bad file name or number\nstatus 2\n", ""},
      {"\"$K\" --help >&-", "status 1\n", closed},
      {"\"$K\" --version >&-", "status 1\n", closed},
      {"\"$K\" --help > /dev/full", "status 0\n", ""},
      // Closed where the run does not use them: opened on /dev/null.
      {"\"$K\" a.txt,1251,d.txt,1208 <&- >&-", "status 0\n", "", "\xD0\xB0\xD0\xB1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    dir.Write("a.txt", "\xE0\xE1\r\n");
    dir.Write("empty.txt", "");
    const auto run = Shell(dir, c.script + "; echo \"status $?\"");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.Exists("d.txt") ? std::optional(dir.Read("d.txt")) : std::nullopt, c.destination);
  }
}

TEST(LinuxText, EachLineOfAPipelineGoesOutAsItComes) {
  TempDir dir;
  // The second line comes only after the first has come through.
  const auto run = Shell(dir,
                         "{ printf 'one\\n'; sleep 2; printf 'two\\n'; } | \"$K\" --lf -,1,-,1250 | "
                         "{ read -t 1 line && echo \"got $line\"; cat; }");
  EXPECT_EQ(run.out, "got one\ntwo\n");
}

// A destination that is a character device other than a terminal
// (/dev/null) or a FIFO is written in blocks as a file is: the stream shows
// the same counts, and the FIFO's reader gets the file's bytes; so too for
// standard output "-" there. Lines in runs and one by one cross the blocks.
TEST(LinuxText, ANullDeviceOrAFifoTakesWhatAFileTakes) {
  std::string source;
  for (int i = 0; source.size() < 300000; ++i)
    source += "\xF1\xF2\xF0 " + std::to_string(i) + (i % 50 == 7 ? " \n\xE0\r\n" : " \xE0\xE1\xE2\r\n");
  TempDir dir;
  dir.Write("a.txt", source);
  const auto named = [](const std::string& destination) {
    return "\"$K\" a.txt,1251," + destination + ",1208 > s.txt; echo \"status $?\"";
  };
  // The stream from the first count on, the same whatever the destination's name.
  const auto counts = [&dir] {
    const std::string stream = dir.Read("s.txt");
    return stream.substr(std::min(stream.find("LINE #: "), stream.size()));
  };
  auto run = Shell(dir, named("b.txt"));
  ASSERT_EQ(run.out, "status 0\n");
  const std::string bytes = dir.Read("b.txt"), fileCounts = counts();
  ASSERT_GT(bytes.size(), 3 * kaldo::kBlockSize);
  ASSERT_NE(fileCounts.find("LINE #: " + std::to_string(std::count(source.begin(), source.end(), '\r'))),
            std::string::npos);
  // Through the FIFO, its reader's copy is the bytes.
  const std::string fifo = "rm -f p c.txt; mkfifo p; cat p > c.txt & ";
  for (const std::string destination : {"/dev/null", "p"}) {
    SCOPED_TRACE(destination);
    run = Shell(dir, (destination == "p" ? fifo : "") + named(destination) + "; wait");
    EXPECT_EQ(run.out, "status 0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(counts() == fileCounts);
    if (destination == "p") {
      EXPECT_TRUE(dir.Read("c.txt") == bytes);
    }
  }
  // A failed or short write there is a device's failure, 57, when its block goes out.
  const std::string shim = "env LD_PRELOAD=" KALDO_FAULT_SHIM " ASAN_OPTIONS=verify_asan_link_order=0 "
                           "KALDO_FAULT_PATH=/dev/null KALDO_FAULT=";
  for (const std::string fault : {"'write 1 eio' ", "'write 2 half' "}) {
    SCOPED_TRACE(fault);
    run = Shell(dir, shim + fault + named("/dev/null"));
    EXPECT_EQ(run.out, "status 1\n");
    EXPECT_EQ(run.err, "kaldo: Device I/O error: /dev/null\n");
  }
  run = Shell(dir, shim + "'write 1 eio' \"$K\" a.txt,1251,-,1208 > /dev/null; echo \"status $?\"");
  EXPECT_EQ(run.out, "status 1\n");
  EXPECT_EQ(run.err, "kaldo: Device I/O error: -\n");
  for (const std::string output : {"/dev/null", "p"}) {
    SCOPED_TRACE("- on " + output);
    run = Shell(dir, (output == "p" ? fifo : "") + "\"$K\" a.txt,1251,-,1208 > " + output + "; echo \"status $?\"; wait");
    EXPECT_EQ(run.out, "status 0\n");
    EXPECT_EQ(run.err, "");
    if (output == "p") {
      EXPECT_TRUE(dir.Read("c.txt") == bytes);
    }
  }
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
      // A name's control bytes and DEL as "?": one line, nothing for a terminal.
      {{"x\nkaldo: DONE,1,-,1208"}, 1, "kaldo: Bad file name: x?kaldo: DONE\n"},
      {{"\x1b]0;owned\a\x1b[2J,1,-,1208"}, 1, "kaldo: Bad file name: ?]0;owned??[2J\n"},
      {{"\xD0\xB0\x7F\t.txt,1,-,1"}, 1, "kaldo: Bad file name: \xD0\xB0??.txt\n"},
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

// The "?" written for what the destination lacks: one line on standard error
// after "DONE." that counts them, status 0; none for a "?" of the tables or
// of the source. With --strict the first one is "Illegal function call"
// after the lines before it.
TEST(LinuxText, CharactersTheDestinationLacks) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
    int status;
    std::string err, written;  // a file b.txt, none where it is left empty; or standard output
  } cases[] = {
      {{"a.txt,utf-8,b.txt,1"}, "\xE4\xB8\xAD\r\n", 0,
       "kaldo: 1 character not in ALTERNATE RUSSIAN written as \"?\": b.txt\n", "?\r\n"},
      {{"a.txt,1251,-,850"}, "\x89\x85\r\n\xDB\x98\r\n", 0,
       "kaldo: 2 characters not in ZUL-CP:850 written as \"?\": -\n", "?...\r\n??\r\n"},
      {{"a.txt,cp1251,b.txt,6"}, "\xAB\x85\xBB\r\n", 0, "", "\"...\"\r\n"},
      {{"a.txt,1,b.txt,850"}, "?\x9B\r\n", 0, "", "??\r\n"},
      {{"a.txt,1,b.txt,1251"}, "\xFB\r\n", 0, "kaldo: 1 character not in CP1251 written as \"?\": b.txt\n",
       "?\r\n"},
      {{"a.txt,utf8,b.txt,1", "--strict"}, "ok\r\n\xD0\x90\xE4\xB8\xAD\r\n", 1,
       "kaldo: Illegal function call: a.txt (line 2: U+4E2D not in ALTERNATE RUSSIAN)\n", "ok\r\n"},
      {{"--strict", "a.txt,1208,b.txt,6"}, "\xC0\xAF\r\n", 1,
       "kaldo: Illegal function call: a.txt (line 1: byte C0h not in ISO 8859-5)\n", ""},
      {{"--strict", "-,1251,-,1"}, "\x98\r\n", 1,
       "kaldo: Illegal function call: - (line 1: byte 98h not in ALTERNATE RUSSIAN)\n", ""},
      {{"a.txt,1,b.txt,1250", "--strict"}, "\x80\r\n", 0, "", "\xC0\r\n"},
      // "…" as "..." may make a line too long to write, also within a run.
      {{"a.txt,1251,b.txt,1"}, "ok\r\nok\r\n" + std::string(12000, '\x85') + "\r\nno\r\n", 1,
       "kaldo: Illegal function call\n", "ok\r\nok\r\n"},
      {{"a.txt,1251,b.txt,1"}, "ok\r\n\x85\x85\r\n" + std::string(10922, '\x85') + "\r\n", 0, "",
       "ok\r\n......\r\n" + std::string(32766, '.') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    dir.Write("a.txt", c.source);
    RunOptions options = In(dir);
    options.stdinBytes = c.source;
    const auto run = RunKaldo(c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (!dir.Exists("b.txt")) {
      EXPECT_TRUE(c.written.empty() || run.out == c.written) << run.out;
    } else {
      EXPECT_EQ(dir.Read("b.txt"), c.written);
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
      // Option words after the tail and among its words; after "--" the tail's.
      {{"a.txt,1,b.txt,1250", "--lf"}, "b.txt", "a\nb\n"},
      {{"a.txt,", "1,", "--lf", "b.txt,", "1250"}, "b.txt", "a\nb\n"},
      {{"a.txt,1,", "--", "--lf,1250"}, "--lf", "a\nb\r\n"},  // last: writes the file "--lf"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::remove(dir.Path(c.file).c_str());
    const auto run = RunKaldo(c.args, In(dir));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.Read(c.file), c.bytes);
  }
  // An unknown option word, before or after the tail, and --guess after it.
  const std::vector<std::string> wrong[] = {
      {"--x", "a.txt,1,c.txt,1250"}, {"--LF", "a.txt,1,c.txt,1250"}, {"--lf=1", "a.txt,1,c.txt,1250"},
      {"a.txt,1,c.txt,1250", "--LF"}, {"a.txt,1,c.txt,1250", "--guess", "a.txt"},
  };
  for (const std::vector<std::string>& args : wrong) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto run = RunKaldo(args, In(dir));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kaldo: Illegal function call (see kaldo --help)\n");
    EXPECT_FALSE(dir.Exists("c.txt"));
  }
  // A dash that is no option word stays the tail's: the code -1.
  const auto negative = RunKaldo({"a.txt,", "1,", "c.txt,", "-1", "--crlf"}, In(dir));
  EXPECT_EQ(negative.status, 2);
  EXPECT_EQ(negative.err, "kaldo: ILLEGAL DESTINATION CODEPAGE (-1 )\n");
  EXPECT_FALSE(dir.Exists("c.txt"));
  // --help and --version win wherever the option words stand.
  EXPECT_EQ(RunKaldo({"--lf", "--x", "--version", "--help"}).out, "kaldo 1.10\n");
  EXPECT_EQ(RunKaldo({"--lf", "--help", "a.txt"}).out.rfind("KALDO CODEPAGE CONVERTER", 0), 0u);
  EXPECT_EQ(RunKaldo({"a.txt,1,c.txt,1250", "--x", "--help"}).out.rfind("KALDO CODEPAGE CONVERTER", 0), 0u);
  EXPECT_FALSE(dir.Exists("c.txt"));
  // The dialogue with --lf, answered with LF ends.
  RunOptions options = In(dir);
  options.stdinBytes = "a.txt\n1\nd.txt\n1250\n";
  const auto run = RunKaldo({"--lf"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("d.txt"), "a\nb\n");
  EXPECT_NE(run.out.find("SOURCE FILENAME:a.txt\r\nSOURCE CODEPAGE:1\r\n"), std::string::npos) << run.out;
}

// A destination is written only under the spelling given; the source and
// the directories are found ignoring case as before.
TEST(LinuxText, DestinationSpelling) {
  TempDir dir;
  dir.Write("src.txt", "\xE0\r\n");
  dir.Write("notes.txt", "precious\n");
  dir.Write("out/notes.txt", "precious too\n");
  for (const std::string tail : {"src.txt,1251,NOTES.TXT,utf-8", "SRC.TXT,1251,OUT/NOTES.TXT,utf-8"}) {
    SCOPED_TRACE(tail);
    const auto run = RunKaldo({tail}, In(dir));
    EXPECT_EQ(run.status, 0) << run.out;
  }
  EXPECT_EQ(dir.Read("notes.txt"), "precious\n");
  EXPECT_EQ(dir.Read("NOTES.TXT"), "\xD0\xB0\r\n");
  EXPECT_EQ(dir.Read("out/notes.txt"), "precious too\n");
  EXPECT_EQ(dir.Read("out/NOTES.TXT"), "\xD0\xB0\r\n");
  EXPECT_FALSE(dir.Exists("OUT"));
  // The same-file checks still compare the names upper-cased.
  const auto same = RunKaldo({"notes.txt,1251,NOTES.txt,utf-8"}, In(dir));
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, "kaldo: File already open: NOTES.txt\n");
  EXPECT_EQ(dir.Read("notes.txt"), "precious\n");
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
      {"a.txt,iso-8859-5,b.txt,KOI-7", " IN CODEPAGE 6 \r\nTO FILE B.TXT IN CODEPAGE 7 ", "?\r\n"},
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
  EXPECT_NE(help.find("\nMore codepages: 1251 CP1251 (Windows Cyrillic), 1208 UTF-8, 1200 UTF-16.\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\nCodepage names, in any case, in place of the number:\n"
                      "  1      cp866 ibm866\n"
                      "  4      mik\n"
                      "  6      iso-8859-5 iso8859-5\n"
                      "  7      koi7 koi-7\n"
                      "  8      koi8 koi8-r\n"
                      "  1251   cp1251 windows-1251\n"
                      "  1208   utf-8 utf8\n"
                      "  1200   utf-16 utf16\n"
                      "SOURCE \"-\""),
            std::string::npos)
      << help;
}

// Numbered lines up to `size` bytes, each ended by `end`.
std::string Lines(std::size_t size, const std::string& end) {
  std::string lines;
  for (int i = 0; lines.size() < size; ++i) lines += std::to_string(i) + " - " + std::to_string(2 * i) + end;
  return lines;
}

// a.txt converted (digits: UTF-8, for the code given and for the guess)
// from a file and from a pipe, with a code and with "?": the line ends out
// are those that the first block shows.
TEST(LinuxText, LineEndsAsTheFirstBlockShows) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"LF text, small", "12\n34\n", "12\n34\n"},
      {"LF text, over 32 KB", Lines(40000, "\n"), Lines(40000, "\n")},
      {"LF text over blocks, a last line without an end", Lines(200000, "\n") + "99",
       Lines(200000, "\n") + "99\n"},
      {"LF text, CR LF and CR after the first block", Lines(70000, "\n") + "7\r\n8\r9\n",
       Lines(70000, "\n") + "7\n8\n9\n"},
      {"CR LF text with a lone LF", "1\n2\r\n3\r\n", "1\n2\r\n3\r\n"},
      {"CR LF text over blocks, lone LFs after the first block", Lines(70000, "\r\n") + "1\n2\r\n",
       Lines(70000, "\r\n") + "1\n2\r\n"},
      {"a CR alone decides", "1\r2\n3\n", "1\r\n2\n3\n\r\n"},
  };
  const std::vector<std::string> runs = {
      "\"$K\" a.txt,1208,b.txt,1250",
      "\"$K\" a.txt,'?',b.txt,1250",
      "cat a.txt | \"$K\" -,1208,b.txt,1250",
      "cat a.txt | \"$K\" -,'?',-,1250 > b.txt",
  };
  for (const Case& c : cases) {
    for (const std::string& script : runs) {
      SCOPED_TRACE(std::string(c.what) + ": " + script);
      TempDir dir;
      dir.Write("a.txt", c.in);
      const auto run = Shell(dir, script);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(dir.Read("b.txt"), c.out);
    }
  }
}

// A pipe whose first read holds no line end: the read that brings one
// decides; --lf and --crlf decide for every source.
TEST(LinuxText, APipeDecidesAtItsFirstLineEnd) {
  TempDir dir;
  auto run = Shell(dir, "{ printf ab; sleep 0.3; printf 'cd\\nef\\n'; } | \"$K\" -,1,-,1250");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "abcd\nef\n");
  dir.Write("a.txt", "ab\ncd\n");
  run = Shell(dir, "\"$K\" --crlf a.txt,1,-,1250");
  EXPECT_EQ(run.out, "ab\r\ncd\r\n");
  dir.Write("a.txt", "ab\r\ncd\n");
  run = Shell(dir, "\"$K\" --lf a.txt,1,-,1250");
  EXPECT_EQ(run.out, "ab\ncd\n");
}

// 1Ah ends the data; any byte but 1Ah and NUL after it ends the run after
// the lines before it with "Bad file mode", from a file and from a pipe.
TEST(LinuxText, DataAfterTheEndOfFileByte) {
  const std::string lines = Lines(70000, "\r\n");
  struct Case {
    const char* what;
    std::string in;
    bool fails;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"data after 1Ah", "ab\r\ncd\x1A" "binary\x01\r\n", true, "ab\r\ncd\r\n"},
      {"only 1Ah and NUL after it", std::string("ab\r\n\x1A\0\x1A\x1A\0", 9), false, "ab\r\n"},
      {"1Ah at the very end", "ab\r\ncd\x1A", false, "ab\r\ncd\r\n"},
      {"1Ah in the second block", lines + "x\x1A" "y", true, lines + "x\r\n"},
      {"NULs over blocks, then data", "ab\r\n\x1A" + std::string(200000, '\0') + "y", true, "ab\r\n"},
      {"NULs over blocks", "ab\r\n\x1A" + std::string(200000, '\0'), false, "ab\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::string source : {"a.txt", "-"}) {
      SCOPED_TRACE(std::string(c.what) + ", from " + source);
      TempDir dir;
      dir.Write("a.txt", c.in);
      const auto run = Shell(dir, "cat a.txt | \"$K\" " + source + ",1208,b.txt,1250");
      EXPECT_EQ(dir.Read("b.txt"), c.out);
      if (c.fails) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kaldo: Bad file mode: " + source + " (data after the end-of-file byte 1Ah)\n");
        EXPECT_NE(run.out.find("Bad file mode in module KALDO"), std::string::npos);
        EXPECT_EQ(run.out.find("DONE."), std::string::npos);
      } else {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

// --help fits an 80-column terminal and ends with the rules a script needs:
// the line ends, the limits, what 437 writes and the exit statuses.
TEST(LinuxText, HelpFitsEightyColumnsAndGivesLinesLimitsAndStatuses) {
  const std::string help = RunKaldo({"--help"}).out;
  std::size_t start = 0;
  for (std::size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start = end + 1)) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
  for (const char* rule : {"\nLines: without --lf or --crlf, CR LF or a lone CR ends a line",
                           "at most 32766 bytes", "\nCodepage 437 writes CP437 bytes",
                           "\nExit status: 0 done", "130 Ctrl-C", "128 + its number"}) {
    EXPECT_NE(help.find(rule), std::string::npos) << rule;
  }
}

}  // namespace
