#include "app/guess_mode.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/program_end.h"
#include "base/ending.h"
#include "base/signals.h"
#include "convert/code_tables.h"
#include "guess/guesser.h"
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
    line += "? " + std::to_string(guess.code) + " " + std::string(LabelFor(guess.code)) + " or " +
            std::to_string(guess.other) + " " + std::string(LabelFor(guess.other));
    status = kExitNoCyrillic;
  } else if (guess.cyrillic) {
    line += std::to_string(guess.code) + " " + std::string(LabelFor(guess.code));
  } else {
    line += "- no Cyrillic text";
    status = kExitNoCyrillic;
  }
  // An answer that cannot be written is something that could not be done:
  // the run ends with the status for it and the line of a report.
  if (const ErrorNumber error = WritePlainText(line + "\n"); error != 0) {
    TellStandardError(std::string(ErrorMessageFor(error)) + ": -");
    EndProgram(kExitUnreadable);
  }
  return status;
}

}  // namespace

void TellCodes(std::span<const std::string> files, std::span<const CodeNumber> candidates) {
  int status = kExitNormal;
  GuessScratch scratch;
  if (files.empty()) status = TellCode("-", scratch, candidates);
  for (const std::string& name : files) status = std::max(status, TellCode(name, scratch, candidates));
  EndProgram(status);
}

}  // namespace kaldo
