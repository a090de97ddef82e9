#include "guess/line_guesser.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "convert/utf8.h"
#include "guess/line_costs.h"

namespace kaldo {
namespace {

// What a change of code between two lines costs, in eighths of a bit: more
// than a line of a few words tells (a short line follows its neighbours),
// less than a line of 40 bytes in another code (bench/guess_eval.py).
constexpr std::uint64_t kChangeCost = 256;

// The code of each line on the cheapest way through the lines: its costs
// in each code, a change of code costing kChangeCost; at the start, staying
// in `before` costs nothing where it is one of the codes. Of ways that cost
// alike, the one that changes later: lines that tell nothing stay with the
// run before them.
std::vector<std::size_t> CheapestWay(std::span<const std::string_view> lines, std::span<const CodeNumber> codes,
                                     CodeNumber before) {
  const std::size_t count = codes.size();
  std::vector<std::uint64_t> way(count), costs(count);
  for (std::size_t k = 0; k < count; ++k) way[k] = codes[k] == before ? 0 : kChangeCost;
  std::vector<std::uint8_t> from(lines.size() * count);  // the code of the line before, on the way to each
  for (std::size_t line = 0; line < lines.size(); ++line) {
    CostLine(lines[line], codes, costs);
    const auto cheapest = static_cast<std::size_t>(std::min_element(way.begin(), way.end()) - way.begin());
    const std::uint64_t changed = way[cheapest] + kChangeCost;
    for (std::size_t k = 0; k < count; ++k) {
      const bool change = changed <= way[k];  // alike: the change as late as it can be
      from[line * count + k] = static_cast<std::uint8_t>(change ? cheapest : k);
      way[k] = (change ? changed : way[k]) + costs[k];
    }
  }
  std::vector<std::size_t> codeOf(lines.size());
  std::size_t k = static_cast<std::size_t>(std::min_element(way.begin(), way.end()) - way.begin());
  for (std::size_t line = lines.size(); line-- > 0;) {
    codeOf[line] = k;
    k = from[line * count + k];
  }
  return codeOf;
}

// The lines joined by LFs, as the whole guess reads them.
std::string Joined(std::span<const std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) (text += line) += '\n';
  return text;
}

}  // namespace

std::vector<LineRun> GuessLineRuns(std::span<const std::string_view> lines, GuessScratch& scratch,
                                   std::span<const CodeNumber> candidates, CodeNumber before) {
  if (lines.empty()) return {};
  const std::vector<CodeNumber> codes = LineCodes(candidates);
  if (codes.empty()) return {{lines.size(), false, 0}};
  const std::vector<std::size_t> codeOf = CheapestWay(lines, codes, before);
  // The runs of the way, each guessed as a whole; one without Cyrillic text
  // keeps the code of its way for now.
  struct Found {
    LineRun run;
    bool utf8;  // its lines are well-formed UTF-8
  };
  std::vector<Found> found;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = start + 1;
    while (end < lines.size() && codeOf[end] == codeOf[start]) ++end;
    const std::string text = Joined(lines.subspan(start, end - start));
    const CodeGuess guess = GuessCode(text, scratch, codes);
    found.push_back({{end - start, guess.cyrillic, guess.cyrillic ? guess.code : codes[codeOf[start]]},
                     IsWellFormedUtf8(text, false)});
    start = end;
  }
  // Runs without Cyrillic text take the code before them, or after them,
  // where it can read them (UTF-8 only well-formed UTF-8); runs of one code
  // are joined.
  const auto told = std::find_if(found.begin(), found.end(), [](const Found& f) { return f.run.cyrillic; });
  LineRun last = before >= 0 ? LineRun{0, true, before} : told != found.end() ? told->run : LineRun{};
  std::vector<LineRun> runs;
  for (const Found& f : found) {
    if (f.run.cyrillic) last = f.run;
    const bool readable = last.cyrillic && (last.code != kUtf8Code || f.utf8);
    const LineRun run = f.run.cyrillic || !readable ? f.run : LineRun{f.run.lines, true, last.code};
    if (!runs.empty() && runs.back().cyrillic == run.cyrillic && runs.back().code == run.code) {
      runs.back().lines += run.lines;
    } else {
      runs.push_back(run);
    }
  }
  return runs;
}

std::vector<std::string_view> SplitLines(std::string_view sample) {
  std::vector<std::string_view> lines;
  while (!sample.empty()) {
    const std::size_t end = std::min(sample.find_first_of("\r\n"), sample.size());
    lines.push_back(sample.substr(0, end));
    const std::size_t ending = end == sample.size() ? 0 : sample.substr(end, 2) == "\r\n" ? 2 : 1;
    sample.remove_prefix(end + ending);
  }
  return lines;
}

}  // namespace kaldo
