// How a run's lines end, read and written: the one value that the reader of
// the source and the writer of the destination both follow.
#pragma once

#include <cstdint>

namespace kaldo {

enum class LineRule : std::uint8_t {
  // CR and CR LF end a line, a lone LF stays inside it; written with CR LF.
  kCarriageReturn,
  // A lone LF ends a line too (CR LF is one line end, LF CR two); written
  // with LF: Linux text.
  kLineFeed,
  // Read as kLineFeed, written with CR LF.
  kLineFeedReadOnly,
  // kLineFeed for a source whose first block holds an LF and no CR, else
  // kCarriageReturn. Of a pipe or device the first read that holds a line
  // end decides (with what came before it); a regular file's first block
  // without one decides kCarriageReturn.
  kFromFirstBlock,
};

constexpr bool LineFeedEndsLines(LineRule rule) {
  return rule == LineRule::kLineFeed || rule == LineRule::kLineFeedReadOnly;
}

constexpr bool WritesLineFeeds(LineRule rule) { return rule == LineRule::kLineFeed; }

}  // namespace kaldo
