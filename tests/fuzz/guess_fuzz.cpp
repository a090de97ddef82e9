// The code guess on any bytes: no crash, and an answer that names a code
// the guess can answer (UTF-8 only for well-formed UTF-8; one of the candidates
// where they are limited), the same for the same bytes. The runs of lines
// likewise: they cover the lines in order, each a code a line may be in
// (UTF-8 only for well-formed lines), no two runs next to each other alike.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/code_tables.h"
#include "convert/utf8.h"
#include "fuzz/fuzz_check.h"
#include "guess/guesser.h"
#include "guess/line_costs.h"
#include "guess/line_guesser.h"

namespace {

void CheckLineRuns(std::string_view sample, const std::vector<kaldo::CodeNumber>& candidates,
                   kaldo::GuessScratch& scratch) {
  const std::vector<std::string_view> lines = kaldo::SplitLines(sample);
  const kaldo::CodeNumber before = sample.empty() ? -1 : kaldo::BuiltInCodes()[sample.size() % kaldo::BuiltInCodes().size()];
  const std::vector<kaldo::LineRun> runs = kaldo::GuessLineRuns(lines, scratch, candidates, before);
  std::size_t at = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const kaldo::LineRun& run = runs[r];
    FUZZ_CHECK(run.lines > 0 && at + run.lines <= lines.size());
    if (r > 0) FUZZ_CHECK(run.code != runs[r - 1].code || run.cyrillic != runs[r - 1].cyrillic);
    // A code a line may be in, or the one given before (where no code is
    // left to the lines, none).
    if (!kaldo::LineCodes(candidates).empty()) {
      const std::vector<kaldo::CodeNumber> codes = kaldo::LineCodes(candidates);
      FUZZ_CHECK(run.code == before || std::find(codes.begin(), codes.end(), run.code) != codes.end());
    }
    for (std::size_t line = at; line < at + run.lines; ++line) {
      FUZZ_CHECK(run.code != kaldo::kUtf8Code || kaldo::IsWellFormedUtf8(lines[line], false));
    }
    at += run.lines;
  }
  FUZZ_CHECK(at == lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sample(reinterpret_cast<const char*>(data), size);
  const kaldo::CodeGuess guess = kaldo::GuessCode(sample);
  if (guess.cyrillic) {
    FUZZ_CHECK(kaldo::CanBeGuessed(guess.code));
    FUZZ_CHECK(!kaldo::LabelFor(guess.code).empty());
  }
  // An unsure guess names two codes the program knows.
  if (guess.unsure) {
    FUZZ_CHECK(guess.cyrillic && guess.other != guess.code);
    FUZZ_CHECK(!kaldo::LabelFor(guess.other).empty());
  }
  // UTF-8 only where every byte is.
  if (guess.cyrillic && guess.code == kaldo::kUtf8Code) FUZZ_CHECK(kaldo::IsWellFormedUtf8(sample, true));
  const kaldo::CodeGuess again = kaldo::GuessCode(sample);
  FUZZ_CHECK(again.cyrillic == guess.cyrillic && again.code == guess.code && again.unsure == guess.unsure);
  // Candidates chosen by the first byte: the answer is one of them.
  if (size > 0) {
    std::vector<kaldo::CodeNumber> candidates;
    unsigned bit = 0;
    for (const kaldo::CodeRow& row : kaldo::kCodeRows) {
      if (kaldo::CanBeGuessed(row.number) && (data[0] >> (bit++ % 8) & 1u) != 0) candidates.push_back(row.number);
    }
    const kaldo::CodeGuess narrowed = kaldo::GuessCode(sample, candidates);
    const auto listed = [&](kaldo::CodeNumber code) {
      return candidates.empty() || std::find(candidates.begin(), candidates.end(), code) != candidates.end();
    };
    if (narrowed.cyrillic) FUZZ_CHECK(listed(narrowed.code));
    if (narrowed.unsure) FUZZ_CHECK(listed(narrowed.other));
    kaldo::GuessScratch scratch;
    CheckLineRuns(sample, candidates, scratch);
    CheckLineRuns(sample, {}, scratch);
  }
  // Whole UTF-8 is also whole when it may have been cut.
  if (kaldo::IsWellFormedUtf8(sample, false)) FUZZ_CHECK(kaldo::IsWellFormedUtf8(sample, true));
  return 0;
}
