#include "app/guess_mode.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_end.h"
#include "base/ending.h"
#include "base/signals.h"
#include "convert/code_tables.h"
#include "guess/guesser.h"
#include "guess/line_guesser.h"
#include "io/plain_output.h"
#include "io/sample_reader.h"

namespace kaldo {
namespace {

inline constexpr int kExitNoCyrillic = 1;  // also for an unsure guess
inline constexpr int kExitUnreadable = 2;

// The guess of a sample, its spread pieces joined to its start where it has
// any.
CodeGuess GuessSample(const Sample& sample, GuessScratch& scratch, std::span<const CodeNumber> candidates) {
  if (sample.spread.empty()) return GuessCode(sample.bytes, scratch, candidates);
  return GuessCode(GuessedBytes(sample.bytes, sample.spread), scratch, candidates);
}

// A code as the answers name it: its number and label.
std::string Named(CodeNumber code) { return std::to_string(code) + " " + std::string(LabelFor(code)); }

constexpr std::string_view kNoCyrillic = "- no Cyrillic text";

// Writes the answer's lines; one that cannot be written is something that
// could not be done: the run ends with the status for it and the line of a
// report.
void WriteAnswer(const std::string& lines) {
  if (const ErrorNumber error = WritePlainText(lines); error != 0) {
    TellStandardError(std::string(ErrorMessageFor(error)) + ": -");
    EndProgram(kExitUnreadable);
  }
}

// The answer for one file, and the exit status it calls for.
int TellCode(std::string_view name, GuessScratch& scratch, std::span<const CodeNumber> candidates) {
  const Sample sample = ReadSample(name);
  // A signal that cut the reading short (kEndingSignal) ends the run.
  EndIfSignalled();
  std::string line = std::string(name) + ": ";
  int status = kExitNormal;
  if (sample.error != 0) {
    line += ErrorMessageFor(sample.error);
    status = kExitUnreadable;
  } else if (const CodeGuess guess = GuessSample(sample, scratch, candidates); guess.unsure) {
    line += "? " + Named(guess.code) + " or " + Named(guess.other);
    status = kExitNoCyrillic;
  } else if (guess.cyrillic) {
    line += Named(guess.code);
  } else {
    line += kNoCyrillic;
    status = kExitNoCyrillic;
  }
  WriteAnswer(line + "\n");
  return status;
}

// The runs of lines of one file in the first kSampleSize bytes (a line cut
// there left out), and the exit status they call for.
int TellLineRuns(std::string_view name, GuessScratch& scratch, std::span<const CodeNumber> candidates) {
  const Sample sample = ReadSample(name);
  if (sample.error != 0) {
    WriteAnswer(std::string(name) + ": " + std::string(ErrorMessageFor(sample.error)) + "\n");
    return kExitUnreadable;
  }
  std::string_view bytes = sample.bytes;
  if (const std::size_t end = bytes.find_last_of("\r\n"); bytes.size() == kSampleSize && end != bytes.npos)
    bytes = bytes.substr(0, end + 1);
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const std::vector<LineRun> runs = GuessLineRuns(lines, scratch, candidates);
  if (runs.empty()) {
    WriteAnswer(std::string(name) + ": " + std::string(kNoCyrillic) + "\n");
    return kExitNoCyrillic;
  }
  std::string answer;
  int status = kExitNormal;
  std::size_t first = 1;
  for (const LineRun& run : runs) {
    answer += std::string(name) + ":" + std::to_string(first) + "-" + std::to_string(first + run.lines - 1) + ": " +
              (run.cyrillic ? Named(run.code) : std::string(kNoCyrillic)) + "\n";
    if (!run.cyrillic) status = kExitNoCyrillic;
    first += run.lines;
  }
  WriteAnswer(answer);
  return status;
}

using Teller = int (*)(std::string_view, GuessScratch&, std::span<const CodeNumber>);

// Each file told in turn ("-" where there is none), the worst status last.
[[noreturn]] void TellEach(std::span<const std::string> files, std::span<const CodeNumber> candidates, Teller tell) {
  int status = kExitNormal;
  GuessScratch scratch;
  if (files.empty()) status = tell("-", scratch, candidates);
  for (const std::string& name : files) status = std::max(status, tell(name, scratch, candidates));
  EndProgram(status);
}

}  // namespace

void TellCodes(std::span<const std::string> files, std::span<const CodeNumber> candidates) {
  TellEach(files, candidates, TellCode);
}

void TellLineCodes(std::span<const std::string> files, std::span<const CodeNumber> candidates) {
  TellEach(files, candidates, TellLineRuns);
}

}  // namespace kaldo
