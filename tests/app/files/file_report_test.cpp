/*
 * Checks the exact text made from results of files: a readable report line, a tab-separated row,
 * the summary of a run and a progress line. Each test builds its results with Result, sets the
 * further fields it needs by hand and compares whole strings, line feeds included. The one state
 * carried between calls is the tally, to which results are added one at a time before the summary
 * is made from it.
 */
#include "app/files/file_report.h"

#include <gtest/gtest.h>

namespace kaldo {
namespace {

FileResult Result(std::string path, FileAction action, std::string reason = {}) {
  FileResult result;
  result.path = std::move(path);
  result.action = action;
  result.reason = std::move(reason);
  return result;
}

TEST(FileReport, LinesNameTheFileWhatBecameOfItAndWhy) {
  FileResult converted = Result("a/b.txt", FileAction::kConverted);
  converted.sourceCode = 1251;
  converted.destinationCode = 1208;
  converted.lines = 1234;
  EXPECT_EQ(ReportLine(converted), "a/b.txt: converted 1251 CP1251 -> 1208 UTF-8, 1234 lines\n");
  // A count of one takes the singular, and the clause on missing characters appears now that the
  // field is set; it was absent above, where the field kept its default.
  converted.lines = 1;
  converted.missing = 2;
  EXPECT_EQ(ReportLine(converted), "a/b.txt: converted 1251 CP1251 -> 1208 UTF-8, 1 line, 2 characters written as \"?\"\n");
  EXPECT_EQ(ReportLine(Result("x", FileAction::kSkipped, "binary")), "x: skipped, binary\n");
  EXPECT_EQ(ReportLine(Result("x", FileAction::kFailed, "Disk full")), "x: failed, Disk full\n");
  EXPECT_EQ(ReportLine(Result(".x.kaldo-AbC123", FileAction::kRemoved, "left by a killed run")),
            ".x.kaldo-AbC123: removed, left by a killed run\n");
  // A name cannot break its line or reach the terminal.
  EXPECT_EQ(ReportLine(Result("two\nlines\x1b", FileAction::kSkipped, "binary")), "two?lines?: skipped, binary\n");
}

TEST(FileReport, TabSeparatedFieldsKeepEveryNameReadable) {
  EXPECT_EQ(TsvHeader(), "path\taction\treason\tsource code\tdestination code\tlines\tbytes\n");
  // The tab, backslash and line feed of this path each come out as two characters, so a row still
  // splits at its tabs and ends at its own line feed.
  FileResult converted = Result("a\tb\\c\n", FileAction::kConverted);
  converted.sourceCode = 866;
  converted.destinationCode = 1208;
  converted.lines = 3;
  converted.bytes = 40;
  EXPECT_EQ(TsvLine(converted), "a\\tb\\\\c\\n\tconverted\t\t866\t1208\t3\t40\n");
  // Fields left unset give empty columns, not dropped ones: the row keeps the seven columns of the
  // header.
  FileResult skipped = Result("s", FileAction::kSkipped, "unsure: 1251 CP1251 or 850 ZUL-CP:850");
  skipped.destinationCode = 1208;
  skipped.bytes = 7;
  EXPECT_EQ(TsvLine(skipped), "s\tskipped\tunsure: 1251 CP1251 or 850 ZUL-CP:850\t\t1208\t\t7\n");
}

TEST(FileReport, TheTallySaysWhetherCyrillicTextWasLeftUnconverted) {
  RunTally tally;
  FileResult converted = Result("a", FileAction::kConverted);
  converted.bytes = 3 * 1024 * 1024;
  Tally(tally, converted);
  Tally(tally, Result("b", FileAction::kSkipped, "binary"));
  Tally(tally, Result("c", FileAction::kRemoved, "left by a killed run"));
  EXPECT_FALSE(tally.unconverted);
  // The removed file enters none of the three counts. 1.25 is exact in binary, so one decimal is a
  // tie, expected here as 1.2.
  EXPECT_EQ(SummaryLine(tally, 1.25), "1 converted, 1 skipped, 0 failed (3.0 MiB in 1.2 s)");
  FileResult unsure = Result("d", FileAction::kSkipped, "unsure: 1251 CP1251 or 850 ZUL-CP:850");
  unsure.unconverted = true;
  Tally(tally, unsure);
  EXPECT_TRUE(tally.unconverted);
  Tally(tally, Result("e", FileAction::kFailed, "Disk full"));
  EXPECT_EQ(SummaryLine(tally, 0), "1 converted, 2 skipped, 1 failed (3.0 MiB in 0.0 s)");
}

TEST(FileReport, ProgressTellsTheRateAndTheTimeLeft) {
  // 10 MiB in 2 s is 5 MiB/s, and the 20 MiB still to go take 4 s at that rate.
  EXPECT_EQ(ProgressLine(5, 10, 10 * 1024 * 1024, 30 * 1024 * 1024, 2.0),
            "5/10 files, 10.0/30.0 MiB, 5.0 MiB/s, 4 s left");
  // With no time passed there is no rate to divide by: it shows as 0.0 and the time left is
  // omitted.
  EXPECT_EQ(ProgressLine(0, 10, 0, 30, 0), "0/10 files, 0.0/0.0 MiB, 0.0 MiB/s");
}

}  // namespace
}  // namespace kaldo
