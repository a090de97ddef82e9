// What a single line costs in each code, from the letter statistics of the
// guess: the evidence by which the runs of lines are told.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "convert/code_tables.h"

namespace kaldo {

// The cost of a reading that cannot be: a line that is no well-formed UTF-8,
// read as UTF-8. Large enough that no file reaches it, small enough to add.
inline constexpr std::uint64_t kNoReading = std::uint64_t{1} << 48;

// The codes a line may be in: the built-in codes and 1208, as far as they are
// `candidates` (none: every one).
std::vector<CodeNumber> LineCodes(std::span<const CodeNumber> candidates);

// The cost of the line (without its line end) in each of `codes` into
// `costs`: of its cheaper reading as Bulgarian and Russian text, or of the
// line as English where that is cheaper, so that a line without Cyrillic
// text costs alike in every code that reads ASCII as ASCII.
void CostLine(std::string_view line, std::span<const CodeNumber> codes, std::span<std::uint64_t> costs);

}  // namespace kaldo
