// The real binary converting many files by name and option words: trees into
// new trees and in place, the report, the safety of every replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/iconv_oracle.h"
#include "support/run_binary.h"

namespace {

using namespace std::string_literals;
using kaldo_test::Iconv;
using kaldo_test::RunKaldo;
using kaldo_test::TempDir;

// Lines of Bulgarian and Russian, enough for a sure guess, each followed by
// `end` (the last one by `last`).
std::string Text(const std::string& end, const std::string& last) {
  const char* lines[] = {
      "София е столицата на България и най-големият град в страната.",
      "Вчера валя дъжд, а днес грее слънце над града и хората излизат.",
      "Хлябът и сиренето са на масата до прозореца в малката кухня.",
      "Децата четат приказки за юнаци и змейове преди да заспят.",
      "Москва - столица России, крупнейший город страны.",
      "Съешь же ещё этих мягких французских булок, да выпей чаю.",
      "Электрификация губерний поможет сельскому хозяйству.",
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(lines); ++i) (text += lines[i]) += i + 1 < std::size(lines) ? end : last;
  return text;
}

std::string In(const char* code, const std::string& utf8) { return Iconv("UTF-8", code, utf8).value(); }

// Every kind of file a tree of old texts holds, and what its conversion into
// UTF-8 is (none: the file is left as it is).
struct Kind {
  std::string name, bytes, converted, report;
};
std::vector<Kind> Kinds() {
  const std::string crlf = Text("\r\n", "\r\n"), lf = Text("\n", "\n"), cr = Text("\r", "\r");
  const std::string open = Text("\n", "");
  return {
      {"a 1251.txt", In("CP1251", crlf), crlf, "converted 1251 CP1251 -> 1208 UTF-8, 7 lines"},
      {"dos/866.txt", In("CP866", cr), cr, "converted 1 ALTERNATE RUSSIAN -> 1208 UTF-8, 7 lines"},
      {"koi8.txt", In("KOI8-R", lf), lf, "converted 8 KOI-8 -> 1208 UTF-8, 7 lines"},
      {"utf16.txt", "\xFF\xFE"s + In("UTF-16LE", crlf), crlf, "converted 1200 UTF-16 -> 1208 UTF-8, 7 lines"},
      {"кирилица.txt", In("CP1251", open), open, "converted 1251 CP1251 -> 1208 UTF-8, 7 lines"},
      {"ends1a.txt", In("CP1251", lf) + "\x1a", lf, "converted 1251 CP1251 -> 1208 UTF-8, 7 lines"},
      {"utf8.txt", lf, "", "skipped, already in 1208 UTF-8"},
      {"english.txt", "Plain English text.\nNothing else.\n", "", "skipped, no Cyrillic text"},
      {"empty.txt", "", "", "skipped, no Cyrillic text"},
      {"data/binary.bin", "\x7f" "ELF\x02\x01\x01\0\0\0\0"s + In("CP1251", lf), "", "skipped, binary"},
      {"data/after1a.txt", In("CP1251", lf) + "\x1a" + "more data", "", "skipped, binary"},
  };
}

// The tree of every kind, with a symbolic link and a hard-linked pair.
void MakeTree(const TempDir& dir, const std::string& tree) {
  for (const Kind& kind : Kinds()) dir.Write(tree + "/" + kind.name, kind.bytes);
  ASSERT_EQ(symlink("a 1251.txt", dir.Path(tree + "/link.txt").c_str()), 0);
  dir.Write(tree + "/pair/one.txt", In("CP1251", Text("\r\n", "\r\n")));
  ASSERT_EQ(link(dir.Path(tree + "/pair/one.txt").c_str(), dir.Path(tree + "/pair/two.txt").c_str()), 0);
}

// The report lines of the tree, in the order of their paths.
std::string Report(const std::string& tree, bool inPlace) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Kind& kind : Kinds()) lines.emplace_back(tree + "/" + kind.name, kind.report);
  lines.emplace_back(tree + "/link.txt", "skipped, symbolic link");
  const std::string pair = inPlace ? "skipped, hard links" : "converted 1251 CP1251 -> 1208 UTF-8, 7 lines";
  lines.emplace_back(tree + "/pair/one.txt", pair);
  lines.emplace_back(tree + "/pair/two.txt", pair);
  std::sort(lines.begin(), lines.end());
  std::string report;
  for (const auto& [path, what] : lines) report += path + ": " + what + "\n";
  return report;
}

kaldo_test::RunOptions At(const TempDir& dir) { return {.cwd = dir.Path()}; }

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The temporary files in the directory, by name.
std::vector<std::string> Temporaries(const TempDir& dir, const std::string& tree) {
  const auto list = RunKaldo({"-c", "ls -A . | grep kaldo- || true"}, {.program = "/bin/sh", .cwd = dir.Path(tree)});
  std::vector<std::string> names;
  for (std::size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(list.out.substr(at, end - at));
  return names;
}

TEST(FileForm, ThreadsOneAndEightMakeOneNewTree) {
  TempDir dir;
  MakeTree(dir, "old");
  std::string firstReport;
  for (const char* jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = std::string("new") + jobs;
    const auto run = RunKaldo({"-r", jobs, "-o", out, "old"}, At(dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Report("old", false));
    EXPECT_NE(run.err.find("kaldo: 8 converted, 6 skipped, 0 failed ("), std::string::npos) << run.err;
    for (const Kind& kind : Kinds())
      EXPECT_EQ(dir.Read(out + "/" + kind.name), kind.converted.empty() ? kind.bytes : kind.converted) << kind.name;
    EXPECT_EQ(dir.Read(out + "/pair/two.txt"), Text("\r\n", "\r\n"));
    char target[64] = {};
    EXPECT_EQ(readlink(dir.Path(out + "/link.txt").c_str(), target, sizeof target - 1), 10);
    EXPECT_STREQ(target, "a 1251.txt");
    // The times of the source, as a copy that keeps them.
    EXPECT_EQ(StatusOf(dir.Path(out + "/koi8.txt")).st_mtim.tv_sec, StatusOf(dir.Path("old/koi8.txt")).st_mtim.tv_sec);
    if (firstReport.empty()) firstReport = run.out;
    EXPECT_EQ(run.out, firstReport);
  }
  // The sources are as they were.
  for (const Kind& kind : Kinds()) EXPECT_EQ(dir.Read("old/" + kind.name), kind.bytes);
}

TEST(FileForm, ATreeInPlaceKeepsModeTimesAndBackups) {
  TempDir dir;
  MakeTree(dir, "t");
  ASSERT_EQ(chmod(dir.Path("t/koi8.txt").c_str(), 0640), 0);
  const timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("t/koi8.txt").c_str(), times, 0), 0);

  // A dry run decides all and writes nothing.
  const auto dry = RunKaldo({"-rn", "-i", "t"}, At(dir));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, Report("t", true));
  for (const Kind& kind : Kinds()) EXPECT_EQ(dir.Read("t/" + kind.name), kind.bytes);

  const auto run = RunKaldo({"-r", "-i.orig", "--report=tsv", "t"}, At(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "path\taction\treason\tsource code\tdestination code\tlines\tbytes\n");
  EXPECT_NE(run.out.find("t/koi8.txt\tconverted\t\t8\t1208\t7\t"), std::string::npos) << run.out;
  for (const Kind& kind : Kinds()) {
    EXPECT_EQ(dir.Read("t/" + kind.name), kind.converted.empty() ? kind.bytes : kind.converted) << kind.name;
    EXPECT_EQ(dir.Exists("t/" + kind.name + ".orig"), !kind.converted.empty()) << kind.name;
    if (!kind.converted.empty()) {
      EXPECT_EQ(dir.Read("t/" + kind.name + ".orig"), kind.bytes);
    }
  }
  const struct stat status = StatusOf(dir.Path("t/koi8.txt"));
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 7);
  EXPECT_EQ(StatusOf(dir.Path("t/pair/one.txt")).st_nlink, 2u);
  EXPECT_TRUE(S_ISLNK(StatusOf(dir.Path("t/link.txt")).st_mode));

  // A second run finds everything done; the backups are skipped.
  const auto again = RunKaldo({"-r", "-i.orig", "t"}, At(dir));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("converted"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("t/koi8.txt.orig: skipped, backup\n"), std::string::npos) << again.out;
  for (const Kind& kind : Kinds())
    EXPECT_EQ(dir.Read("t/" + kind.name), kind.converted.empty() ? kind.bytes : kind.converted) << kind.name;
}

TEST(FileForm, FilesOntoStandardOutputOneAfterTheOther) {
  TempDir dir;
  MakeTree(dir, "t");
  const auto run = RunKaldo({"-f", "auto", "-t", "utf-8", "t/koi8.txt", "t/english.txt", "t/data/binary.bin",
                             "t/a 1251.txt", "missing.txt"},
                            At(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Text("\n", "\n") + "Plain English text.\nNothing else.\n" + Text("\r\n", "\r\n"));
  EXPECT_NE(run.err.find("t/koi8.txt: converted 8 KOI-8 -> 1208 UTF-8, 7 lines\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("missing.txt: failed, File not found\n"), std::string::npos) << run.err;
  // A filter: standard input to standard output, a code given.
  const auto filter = RunKaldo({"-f", "cp866", "-t", "1251"}, {.stdinBytes = In("CP866", Text("\n", ""))});
  EXPECT_EQ(filter.status, 0) << filter.err;
  EXPECT_EQ(filter.out, In("CP1251", Text("\n", "")));
  EXPECT_EQ(filter.err, "");
  // Standard input into a file, its code told.
  kaldo_test::RunOptions into = At(dir);
  into.stdinBytes = In("KOI8-R", Text("\r\n", ""));
  const auto toFile = RunKaldo({"-o", "from-input.txt"}, into);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(dir.Read("from-input.txt"), Text("\r\n", ""));
  EXPECT_EQ(RunKaldo({"-o", "t"}, into).status, 2);
}

TEST(FileForm, AFullDiskFailsThatFileAndLeavesItWhole) {
  TempDir dir;
  const std::string text = In("CP1251", Text("\r\n", "\r\n"));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.Write(std::string("t/") + name, text);
  kaldo_test::RunOptions options = At(dir);
  options.program = "/usr/bin/env";
  // Every write into the temporary file of b.txt fails as on a full disk.
  char real[4096];
  ASSERT_NE(realpath(dir.Path("t").c_str(), real), nullptr);
  const auto full = RunKaldo({"LD_PRELOAD=" KALDO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                              "KALDO_FAULT=write 1 enospc", "KALDO_FAULT_PATH="s + real + "/.b.txt.kaldo-*",
                              KALDO_BINARY, "-r", "-i", "t"},
                             options);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "t/a.txt: converted 1251 CP1251 -> 1208 UTF-8, 7 lines\nt/b.txt: failed, Disk full\n"
                      "t/c.txt: converted 1251 CP1251 -> 1208 UTF-8, 7 lines\n");
  EXPECT_EQ(dir.Read("t/b.txt"), text);
  EXPECT_EQ(dir.Read("t/c.txt"), Text("\r\n", "\r\n"));
  EXPECT_EQ(Temporaries(dir, "t"), std::vector<std::string>());
}

// What a run must never do to the files it is given: convert one twice,
// replace a source without -i, delete a file the user named, or touch
// anything in a dry run.
TEST(FileForm, NoFileIsConvertedTwiceReplacedUnaskedOrRemovedByMistake) {
  TempDir dir;
  const std::string old = In("CP1251", Text("\r\n", "\r\n")), converted = Text("\r\n", "\r\n");
  dir.Write("a.txt", old);
  dir.Write("b.txt", old);
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    dir.Write("a.txt", old);
    const auto twice = RunKaldo({jobs, "-f", "1251", "-i.orig", "a.txt", "./a.txt"}, At(dir));
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, "a.txt: converted 1251 CP1251 -> 1208 UTF-8, 7 lines\n./a.txt: skipped, same file as a.txt\n");
    EXPECT_EQ(dir.Read("a.txt"), converted);
    EXPECT_EQ(dir.Read("a.txt.orig"), old);
  }
  // -o DIR where the files are: refused, nothing written.
  const auto over = RunKaldo({"-f", "1251", "-o", ".", "b.txt", "a.txt"}, At(dir));
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(dir.Read("b.txt"), old);
  // A file named by the user is converted, whatever its name; a dry run
  // tells the leftover it would remove, and keeps it.
  dir.Write(".b.txt.kaldo-AbC123", old);
  const auto named = RunKaldo({"-f", "1251", "-o", "named.txt", ".b.txt.kaldo-AbC123"}, At(dir));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dir.Read("named.txt"), converted);
  const auto dry = RunKaldo({"-n", "-i", "b.txt"}, At(dir));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, ".b.txt.kaldo-AbC123: removed, left by a killed run\nb.txt: converted 1251 CP1251 -> 1208 UTF-8, 7 lines\n");
  EXPECT_TRUE(dir.Exists(".b.txt.kaldo-AbC123"));
  EXPECT_EQ(dir.Read("b.txt"), old);
  // Onto standard output, the dry run's report stays on standard output.
  EXPECT_EQ(RunKaldo({"-n", "b.txt"}, At(dir)).out, "b.txt: converted 1251 CP1251 -> 1208 UTF-8, 7 lines\n");
}

// Onto standard output every file is known text before it is written: a
// UTF-16 file converted, a file with a line too long written unchanged.
TEST(FileForm, StandardOutputGetsEachFileWholeOrUnchanged) {
  TempDir dir;
  dir.Write("u16.txt", "\xFF\xFE"s + In("UTF-16LE", Text("\n", "\n")));
  const std::string longLine = In("CP1251", Text("\n", "\n")) + std::string(40000, 'x') + "\n";
  dir.Write("long.txt", longLine);
  dir.Write("bom.txt", "\xEF\xBB\xBF");
  const auto run = RunKaldo({"-t", "utf-8", "u16.txt", "long.txt", "bom.txt"}, At(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Text("\n", "\n") + longLine + "\xEF\xBB\xBF");
  EXPECT_EQ(run.err.substr(0, run.err.find("kaldo: ")),
            "u16.txt: converted 1200 UTF-16 -> 1208 UTF-8, 7 lines\nlong.txt: skipped, line too long\n"
            "bom.txt: skipped, no Cyrillic text\n");
}

// A signal ends a run that waits on a pipe at once, by that signal.
TEST(FileForm, ASignalEndsARunWaitingOnAPipe) {
  TempDir dir;
  const auto run = RunKaldo({"-c", "mkfifo f; sleep 10 > f & " + std::string(KALDO_BINARY) +
                                       " -t 1251 < f > /dev/null & k=$!; sleep 0.3; s=$(date +%s%N); kill -TERM $k; "
                                       "wait $k; r=$?; kill %1; echo $r $(( ($(date +%s%N) - s) / 1000000 < 2000 ))"},
                            {.program = "/bin/bash", .cwd = dir.Path()});
  EXPECT_EQ(run.out, "143 1\n") << run.err;
}

// Killed at any moment, a run leaves each file old or new, never a mix; the
// next run removes what it left and converts the rest.
TEST(FileForm, AKilledRunLeavesEveryFileOldOrNewAndTheNextCleansUp) {
  std::string oldText, newText;
  for (int i = 0; i < 2000; ++i) newText += Text("\r\n", "\r\n");
  oldText = In("CP1251", newText);
  for (const char* signal : {"KILL", "KILL", "KILL", "TERM"}) {
    SCOPED_TRACE(signal);
    for (const char* delay : {"0.02", "0.05", "0.1"}) {
      TempDir dir;
      for (int i = 0; i < 30; ++i) dir.Write("t/" + std::to_string(i) + ".txt", oldText);
      const auto killed = RunKaldo({"-c", std::string(KALDO_BINARY) + " -r -i -j4 t > report & sleep " + delay +
                                              "; kill -" + signal + " $!; wait $!; echo $?"},
                                   {.program = "/bin/bash", .cwd = dir.Path()});
      for (int i = 0; i < 30; ++i) {
        const std::string now = dir.Read("t/" + std::to_string(i) + ".txt");
        EXPECT_TRUE(now == oldText || now == newText) << i << " is neither old nor new";
      }
      if (std::string(signal) == "TERM") {
        // Ended by the signal: its temporaries removed, the report of what
        // it did written.
        EXPECT_TRUE(killed.out == "143\n" || killed.out == "0\n") << killed.out;
        EXPECT_EQ(Temporaries(dir, "t"), std::vector<std::string>());
      }
      const auto next = RunKaldo({"-r", "-i", "t"}, At(dir));
      EXPECT_EQ(next.status, 0) << next.err;
      for (const std::string& left : Temporaries(dir, "t")) ADD_FAILURE() << left << " left";
      for (int i = 0; i < 30; ++i) EXPECT_EQ(dir.Read("t/" + std::to_string(i) + ".txt"), newText) << i;
    }
  }
}

}  // namespace
