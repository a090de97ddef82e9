// The running line count of a conversion, "LINE #: n" on row 7: counted up
// line by line, and shown for runs of lines from the records of its century.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldo {

inline constexpr std::string_view kCountLabel = "LINE #:";
inline constexpr std::string_view kCountLineEnd = "\r\n";

// The line count: the count last shown and its record, counted up in place;
// and the records of the hundred counts of its century (...00 to ...99) one
// after another, so that the counts of a run are shown straight from there,
// mostly in one piece. The century's records are written only when a century
// begins, well before most of them are read.
struct LineCount {
  std::uint64_t lines = 0;
  std::string record = std::string(kCountLabel) + " 0 " + std::string(kCountLineEnd);
  std::uint64_t centuryFirst = 0;  // the count of the century's first record
  std::string century;
  // Where the destination's blocks go out on a thread of their own: the
  // lines counted since its last full block, shown once the block handed
  // before it went out (so that a failed write follows the count of its own
  // line, as ever).
  bool defers = false;
  std::size_t pending = 0;
};

void CountUp(LineCount& count);

// Shows the count on row 7.
void ShowCount(const LineCount& count);

// The count of each of `lines` lines, counted up and shown as line by line.
void ShowCounts(LineCount& count, std::size_t lines);

}  // namespace kaldo
