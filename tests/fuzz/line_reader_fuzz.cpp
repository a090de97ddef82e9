// The line reader on a file in memory against the byte-at-a-time model of
// the line rules: AtEnd, ReadByte, ReadLine and ReadPlainLines in an order
// the input chooses, at either scan width, with or without lone LFs ending
// lines (and runs holding them), or with the rule that the first block shows. The first four bytes choose; the rest is
// the file, in half the runs after plain lines that fill most of a block.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/scan/scan_way_testing.h"
#include "fuzz/fuzz_check.h"
#include "support/numbered_channels.h"
#include "support/line_model.h"

namespace {

// Two bits of the choice word for each step, the word stirred once used up.
struct Choices {
  std::uint32_t word = 0;
  int left = 16;
  unsigned Next() {
    if (left == 0) {
      word = word * 1664525u + 1013904223u;
      left = 16;
    }
    --left;
    const unsigned choice = word & 3u;
    word = word >> 2 | word << 30;
    return choice;
  }
};

// The lines of the run against the model's; the model is not asked for the
// lines of the lead (the first `leadSize` bytes), plain CR LF lines that the
// bytes compared already hold.
void CheckPlainLines(kaldo_test::LineModel& model, std::size_t leadSize) {
  const std::size_t start = model.position;
  const kaldo::PlainLines plain = kaldo::ReadPlainLines(1);
  const std::string_view bytes = plain.bytes;  // valid until the next read: the model reads nothing
  FUZZ_CHECK(bytes == std::string_view(model.data).substr(start, bytes.size()));
  std::size_t at = 0;
  for (std::size_t line = 0; line < plain.count; ++line) {
    const std::size_t lineFeed = bytes.find('\n', at);
    FUZZ_CHECK(lineFeed != std::string::npos);
    const bool afterCR = lineFeed > at && bytes[lineFeed - 1] == '\r';
    FUZZ_CHECK(afterCR || model.plainLineFeeds);
    if (start + lineFeed < leadSize)
      model.position = start + lineFeed + 1;
    else
      FUZZ_CHECK(bytes.substr(at, lineFeed - at - (afterCR ? 1 : 0)) == model.ReadLine());
    at = lineFeed + 1;
  }
  FUZZ_CHECK(at == bytes.size());  // the count's last LF ends the run: it holds no other
  FUZZ_CHECK(model.position == start + bytes.size());
  if (model.position % kaldo::kBlockSize != 0) FUZZ_CHECK(!kaldo_test::NextLineIsPlainInItsBlock(model, start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 16384) return 0;  // longer lines would end the run (error 5)
  Choices choices;
  std::memcpy(&choices.word, data, 4);
  // In half the runs plain lines come first and end a little before the end
  // of the first block, so that the input meets the block's end.
  static const std::string kLines = [] {
    std::string lines;
    while (lines.size() < kaldo::kBlockSize) lines += std::string(62, 'p') + "\r\n";
    return lines;
  }();
  kaldo_test::LineModel model;
  if ((choices.word >> 29 & 1u) != 0) {
    const std::size_t before = kaldo::kBlockSize - 2 * (choices.word >> 16 & 0xFFu);
    model.data.assign(kLines, 0, before / 64 * 64);
    if (before > model.data.size()) model.data += std::string(before - model.data.size() - 2, 'q') + "\r\n";
  }
  const std::size_t leadSize = model.data.size();
  model.data.append(reinterpret_cast<const char*>(data) + 4, size - 4);
  kaldo_test::KeepOnlyEndBytesAfterEndByte(model.data);
  // One file in memory for every input, written over.
  static const int file = memfd_create("source", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  FUZZ_CHECK(file >= 0);
  FUZZ_CHECK(pwrite(file, model.data.data(), model.data.size(), 0) == static_cast<ssize_t>(model.data.size()));
  FUZZ_CHECK(ftruncate(file, static_cast<off_t>(model.data.size())) == 0);
  kaldo::UseScans(static_cast<kaldo::ScanWay>((choices.word >> 30) % 3));
  kaldo::OpenForReading(path, 1);
  // As ever, LF ends lines, LF ends lines and runs hold LF lines too, or as
  // the first block shows.
  constexpr std::array kRules{kaldo::LineRule::kCarriageReturn, kaldo::LineRule::kLineFeedReadOnly,
                              kaldo::LineRule::kLineFeed, kaldo::LineRule::kFromFirstBlock};
  const kaldo::LineRule rule = kRules[(choices.word >> 26) & 3u];
  kaldo::ReadLinesBy(1, rule);
  model.FollowRule(rule);
  if (leadSize > 0) FUZZ_CHECK(!kaldo::AtEnd(1));  // the first block read in
  while (model.position < leadSize) CheckPlainLines(model, leadSize);
  while (!model.AtEnd()) {
    switch (choices.Next()) {
      case 0:
        FUZZ_CHECK(!kaldo::AtEnd(1));
        break;
      case 1: {
        char expected = 0;
        model.Take(expected);
        FUZZ_CHECK(kaldo::ReadByte(1) == static_cast<unsigned char>(expected));
        break;
      }
      case 2:
        FUZZ_CHECK(kaldo::ReadLine(1) == model.ReadLine());
        break;
      default:
        CheckPlainLines(model, leadSize);
    }
  }
  FUZZ_CHECK(kaldo::ReadPlainLines(1).count == 0);
  FUZZ_CHECK(kaldo::AtEnd(1));
  kaldo::CloseChannel(1);
  return 0;
}
