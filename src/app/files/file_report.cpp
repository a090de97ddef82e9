/*
 * Turns the results of a run into text and counts, and leaves the writing to the caller. The
 * report writer passes each result to Tally, then to the line function of the chosen format. The
 * counts gathered there feed the progress line during the run and the summary at its end. Report
 * lines carry their own LF, while the summary and progress lines come without one. Nothing is kept
 * here between calls: the running state is the caller's RunTally.
 */
#include "app/files/file_report.h"

#include <cstdio>

#include "base/ascii.h"

namespace kaldo {
namespace {

std::string_view ActionWord(FileAction action) {
  switch (action) {
    case FileAction::kConverted: return "converted";
    case FileAction::kSkipped: return "skipped";
    case FileAction::kFailed: return "failed";
    case FileAction::kRemoved: return "removed";
  }
  // Reached only by a value outside the enumerators, which gives an empty word.
  return {};
}

// A path on a line of its own.
std::string PrintablePath(std::string_view path) {
  std::string shown(path);
  for (char& byte : shown) byte = Printable(byte);
  return shown;
}

// The backslash is escaped too, so that the field can be read back: a tab becomes \t, while a
// backslash followed by t becomes \\t.
std::string TsvField(std::string_view field) {
  std::string escaped;
  escaped.reserve(field.size());
  for (const char byte : field) {
    switch (byte) {
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\\': escaped += "\\\\"; break;
      default: escaped += byte;
    }
  }
  return escaped;
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Text beyond 31 characters is cut off by snprintf, never written past the buffer.
std::string Fixed1(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

constexpr double kMebibyte = 1024.0 * 1024.0;

}  // namespace

std::string CodeNamed(CodeNumber code) { return std::to_string(code) + " " + std::string(LabelFor(code)); }

std::string ReportLine(const FileResult& result) {
  std::string line = PrintablePath(result.path) + ": " + std::string(ActionWord(result.action));
  if (result.action == FileAction::kConverted) {
    line += " " + CodeNamed(result.sourceCode) + " -> " + CodeNamed(result.destinationCode) + ", " +
            Counted(result.lines, "line", "lines");
    if (result.missing > 0)
      line += ", " + Counted(result.missing, "character", "characters") + " written as \"?\"";
  } else if (!result.reason.empty()) {
    line += ", " + result.reason;
  }
  return line + "\n";
}

std::string_view TsvHeader() { return "path\taction\treason\tsource code\tdestination code\tlines\tbytes\n"; }

// The columns must keep the order of TsvHeader. A value that does not apply leaves its field empty
// but keeps its tab, so every line has seven fields.
std::string TsvLine(const FileResult& result) {
  const auto code = [](CodeNumber number) { return number == 0 ? std::string() : std::to_string(number); };
  return TsvField(result.path) + "\t" + std::string(ActionWord(result.action)) + "\t" + TsvField(result.reason) +
         "\t" + code(result.sourceCode) + "\t" + code(result.destinationCode) + "\t" +
         (result.action == FileAction::kConverted ? std::to_string(result.lines) : std::string()) + "\t" +
         std::to_string(result.bytes) + "\n";
}

void Tally(RunTally& tally, const FileResult& result) {
  switch (result.action) {
    case FileAction::kConverted: ++tally.converted; break;
    case FileAction::kSkipped: ++tally.skipped; break;
    case FileAction::kFailed: ++tally.failed; break;
    // Returns before the bytes are added: a removed leftover is none of the files converted,
    // skipped or failed.
    case FileAction::kRemoved: return;
  }
  tally.bytesDone += result.bytes;
  // A file skipped with `unconverted` set counts as skipped, yet still changes the exit status of
  // the run.
  if (result.action == FileAction::kFailed || result.unconverted) tally.unconverted = true;
}

std::string SummaryLine(const RunTally& tally, double seconds) {
  return std::to_string(tally.converted) + " converted, " + std::to_string(tally.skipped) + " skipped, " +
         std::to_string(tally.failed) + " failed (" + Fixed1(static_cast<double>(tally.bytesDone) / kMebibyte) +
         " MiB in " + Fixed1(seconds) + " s)";
}

std::string ProgressLine(std::uint64_t filesDone, std::uint64_t files, std::uint64_t bytesDone,
                         std::uint64_t bytes, double seconds) {
  const double done = static_cast<double>(bytesDone) / kMebibyte, all = static_cast<double>(bytes) / kMebibyte;
  // The rate stays 0 until time has passed and bytes are done; the time left, which divides by it,
  // is then omitted.
  const double rate = seconds > 0 ? done / seconds : 0;
  std::string line = std::to_string(filesDone) + "/" + std::to_string(files) + " files, " + Fixed1(done) + "/" +
                     Fixed1(all) + " MiB, " + Fixed1(rate) + " MiB/s";
  if (rate > 0) line += ", " + std::to_string(static_cast<std::uint64_t>((all - done) / rate + 0.5)) + " s left";
  return line;
}

}  // namespace kaldo
