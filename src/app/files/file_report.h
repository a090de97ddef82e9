// The report of the file form: one line per file in the files' order (or a
// tab-separated line), a summary on standard error at the end, and the
// progress line of a terminal while the run goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/code_tables.h"

namespace kaldo {

enum class FileAction : std::uint8_t { kConverted, kSkipped, kFailed, kRemoved };

// What became of one file. `reason` is what follows the action ("binary",
// "unsure: 1251 CP1251 or 850 ZUL-CP:850", "Disk full"); the codes are 0
// where none was decided; `bytes` is the size of the source.
struct FileResult {
  std::string path;
  FileAction action = FileAction::kSkipped;
  std::string reason;
  CodeNumber sourceCode = 0, destinationCode = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t missing = 0;  // characters the destination lacks, written as "?"
  bool unconverted = false;   // skipped with Cyrillic text left as it was (unsure, line too long)
  bool interrupted = false;   // stopped by an ending signal: left as it was, not reported
};

// A code as the report names it: its number and label ("1251 CP1251").
std::string CodeNamed(CodeNumber code);

// "PATH: converted 4 BDS -> 1208 UTF-8, 1234 lines", "PATH: skipped,
// binary", "PATH: failed, Disk full", "PATH: removed, left by a killed run";
// with LF. Control bytes of the path are written as "?".
std::string ReportLine(const FileResult& result);

// The header line of the tab-separated report and the line of a file: path,
// action, reason, source code, destination code, lines, bytes. A tab, LF,
// CR or backslash in a field is written as \t, \n, \r, \\.
std::string_view TsvHeader();
std::string TsvLine(const FileResult& result);

// The counts of a run, for its summary and progress.
struct RunTally {
  std::uint64_t converted = 0, skipped = 0, failed = 0;
  std::uint64_t bytesDone = 0;
  bool unconverted = false;  // a file failed, or was left with Cyrillic text unconverted
};
void Tally(RunTally& tally, const FileResult& result);

// "9812 converted, 170 skipped, 1 failed (98.1 MiB in 1.2 s)".
std::string SummaryLine(const RunTally& tally, double seconds);

// "1234/10000 files, 12.1/98.1 MiB, 40.2 MiB/s, 2 s left".
std::string ProgressLine(std::uint64_t filesDone, std::uint64_t files, std::uint64_t bytesDone,
                         std::uint64_t bytes, double seconds);

}  // namespace kaldo
