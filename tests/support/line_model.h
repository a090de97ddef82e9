// The line rules of a file channel taken one byte at a time, straight from
// their description: the model that the block reader is checked against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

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
    if (!Take(byte)) return "<past end>";
    for (;;) {
      if (byte == '\r') {
        char next;
        if (Take(next) && next != '\n') --position;
        return line;
      }
      if (byte == '\n') {
        if (lineFeedEnds) return line;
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
