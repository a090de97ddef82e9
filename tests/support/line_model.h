// The line rules of a file channel taken one byte at a time, straight from
// their description: the model that the block reader is checked against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "io/channel.h"

namespace kaldo_test {

struct LineModel {
  std::string data;
  std::size_t position = 0;
  bool moreData = true;
  // A lone LF ends a line too; runs of plain lines hold lines ended by LF
  // alone too.
  bool lineFeedEnds = false;
  bool plainLineFeeds = false;
  kaldo::LineEnding end = kaldo::LineEnding::kNone;  // how the line ReadLine gave last ended

  // The line ends of a rule. Decided from the first block: LF rules where
  // the block (up to a 1Ah) holds an LF and no CR.
  void FollowRule(kaldo::LineRule rule) {
    if (rule == kaldo::LineRule::kFromFirstBlock) {
      const std::string_view block = std::string_view(data).substr(0, kaldo::kBlockSize);
      const std::string_view before = block.substr(0, block.find('\x1A'));
      rule = before.find('\r') == std::string_view::npos && before.find('\n') != std::string_view::npos
                 ? kaldo::LineRule::kLineFeed
                 : kaldo::LineRule::kCarriageReturn;
    }
    lineFeedEnds = kaldo::LineFeedEndsLines(rule);
    plainLineFeeds = kaldo::RunsHoldLineFeedLines(rule);
  }

  bool Take(char& byte) {
    if (!moreData || position == data.size()) {
      moreData = false;
      return false;
    }
    byte = data[position++];
    if (byte == '\x1A') {
      --position;
      moreData = false;
      return false;
    }
    return true;
  }
  bool AtEnd() {
    char byte;
    if (!Take(byte)) return true;
    --position;
    return false;
  }
  std::string ReadLine() {
    std::string line;
    char byte;
    end = kaldo::LineEnding::kNone;
    if (!Take(byte)) return "<past end>";
    for (;;) {
      if (byte == '\r') {
        char next;
        end = kaldo::LineEnding::kCarriageReturn;
        if (Take(next)) {
          if (next == '\n')
            end = kaldo::LineEnding::kCarriageReturnLineFeed;
          else
            --position;
        }
        return line;
      }
      if (byte == '\n') {
        if (lineFeedEnds) {
          end = kaldo::LineEnding::kLineFeed;
          return line;
        }
        line += byte;
        for (;;) {
          if (!Take(byte)) return line;
          if (byte != '\0') line += byte;
          if (byte != '\n') break;
        }
      } else if (byte != '\0') {
        line += byte;
      }
      if (!Take(byte)) return line;
    }
  }
};

// After the first 1Ah only 1Ah and NUL may follow in a source (anything else
// there ends the run, error 54): the bytes after it become those two, so that
// the model's data ends at the 1Ah as the channel's does.
inline void KeepOnlyEndBytesAfterEndByte(std::string& bytes) {
  const std::size_t first = bytes.find('\x1A');
  if (first == std::string::npos) return;
  for (std::size_t at = first + 1; at < bytes.size(); ++at)
    if (bytes[at] != '\x1A') bytes[at] = at % 2 == 0 ? '\0' : '\x1A';
}

inline bool IsLineStop(char byte) { return byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1A'; }

// Whether the model's next line is a plain CR LF line (or LF line, where
// runs take them) inside the block that holds its first byte, and within the
// reach of a run of plain lines that began at `runStart` (the longest line
// and its line end, LF alone where runs take LF lines).
inline bool NextLineIsPlainInItsBlock(const LineModel& model, std::size_t runStart) {
  const std::size_t reach = runStart + kaldo::kMaxLineLength + (model.plainLineFeeds ? 1 : 2);
  const std::size_t blockEnd =
      std::min({model.data.size(), (model.position / kaldo::kBlockSize + 1) * kaldo::kBlockSize, reach});
  std::size_t stop = model.position;
  while (stop < blockEnd && !IsLineStop(model.data[stop])) ++stop;
  if (model.plainLineFeeds && stop < blockEnd && model.data[stop] == '\n') return true;
  return stop + 1 < blockEnd && model.data[stop] == '\r' && model.data[stop + 1] == '\n';
}

}  // namespace kaldo_test
