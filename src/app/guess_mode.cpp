#include "app/guess_mode.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/program_end.h"
#include "base/ending.h"
#include "convert/code_tables.h"
#include "guess/guesser.h"
#include "io/plain_output.h"
#include "io/sample_reader.h"

namespace kaldo {
namespace {

inline constexpr int kExitNoCyrillic = 1;
inline constexpr int kExitUnreadable = 2;

// The answer for one file, and the exit status it calls for.
int TellCode(std::string_view name, GuessScratch& scratch) {
  const Sample sample = ReadSample(name);
  if (sample.error == kEndingSignal) EndOnSignal();
  std::string line = std::string(name) + ": ";
  int status = kExitNormal;
  if (sample.error != 0) {
    line += ErrorMessageFor(sample.error);
    status = kExitUnreadable;
  } else if (const CodeGuess guess = GuessCode(sample.bytes, scratch); guess.cyrillic) {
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

void TellCodes(std::span<const std::string> files) {
  int status = kExitNormal;
  GuessScratch scratch;
  if (files.empty()) status = TellCode("-", scratch);
  for (const std::string& name : files) status = std::max(status, TellCode(name, scratch));
  EndProgram(status);
}

}  // namespace kaldo
