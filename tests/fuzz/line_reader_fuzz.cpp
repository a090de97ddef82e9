// The line reader on a file in memory against the byte-at-a-time model of
// the line rules: AtEnd, ReadByte, ReadLine and ReadPlainLines in an order
// the input chooses, at either scan width, with or without lone LFs ending
// lines (and runs holding them), with each line's end kept as found, or with
// the rule that the first block shows; the file read as bytes or as UTF-16.
// Each line read tells the end the model read it with. The first four bytes choose;
// the rest is the file, in half the byte runs after plain lines that fill
// most of a block.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/scan/scan_way_testing.h"
#include "convert/utf8.h"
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

// The bytes of a UTF-16 file as the reader gives them: its byte order mark
// dropped, each unit as UTF-8.
std::string ReadAsUtf8(std::string_view units) {
  const bool bigEndian = units.starts_with("\xFE\xFF");
  if (bigEndian || units.starts_with("\xFF\xFE")) units.remove_prefix(2);
  std::string utf8(units.size() * 3 / 2 + 1, '\0');
  std::size_t read = 0;
  utf8.resize(kaldo::Utf16ToUtf8(units, bigEndian, true, utf8.data(), read));
  return utf8;
}

// In UTF-16 the units after the first unit 1Ah become 1Ah and NUL units, as
// KeepOnlyEndBytesAfterEndByte does for bytes (an odd last byte dropped, as
// it would read as a byte that is no unit).
void KeepOnlyEndUnitsAfterEndUnit(std::string& file) {
  const bool bigEndian = file.starts_with("\xFE\xFF");
  const std::size_t low = bigEndian ? 1 : 0;
  std::size_t first = file.size();
  for (std::size_t at = 0; at + 2 <= file.size() && first == file.size(); at += 2)
    if (file[at + low] == '\x1A' && file[at + 1 - low] == '\0') first = at;
  if (first == file.size()) return;
  file.resize(file.size() / 2 * 2);
  for (std::size_t at = first + 2; at < file.size(); at += 2) {
    file[at + low] = at % 4 == 0 ? '\x1A' : '\0';
    file[at + 1 - low] = '\0';
  }
}

// The lines of the run against the model's; the model is not asked for the
// lines of the lead (the first `leadSize` bytes), plain CR LF lines that the
// bytes compared already hold.
void CheckPlainLines(kaldo_test::LineModel& model, std::size_t leadSize, bool utf16) {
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
  // The model's blocks are those of the file: not of UTF-16 read as UTF-8.
  if (model.position % kaldo::kBlockSize != 0 && !utf16)
    FUZZ_CHECK(!kaldo_test::NextLineIsPlainInItsBlock(model, start));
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
  const bool utf16 = (choices.word >> 25 & 1u) != 0;
  if ((choices.word >> 29 & 1u) != 0 && !utf16) {
    const std::size_t before = kaldo::kBlockSize - 2 * (choices.word >> 16 & 0xFFu);
    model.data.assign(kLines, 0, before / 64 * 64);
    if (before > model.data.size()) model.data += std::string(before - model.data.size() - 2, 'q') + "\r\n";
  }
  const std::size_t leadSize = model.data.size();
  model.data.append(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (!utf16) kaldo_test::KeepOnlyEndBytesAfterEndByte(model.data);
  std::string file = model.data;
  if (utf16) {
    KeepOnlyEndUnitsAfterEndUnit(file);
    model.data = ReadAsUtf8(file);
  }
  // One file in memory for every input, written over.
  static const int memory = memfd_create("source", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memory);
  FUZZ_CHECK(memory >= 0);
  FUZZ_CHECK(pwrite(memory, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));
  FUZZ_CHECK(ftruncate(memory, static_cast<off_t>(file.size())) == 0);
  kaldo::UseScans(static_cast<kaldo::ScanWay>((choices.word >> 30) % 3));
  kaldo::OpenForReading(path, 1);
  if (utf16) kaldo::ReadAsUtf16(1);
  // As ever, LF ends lines, LF ends lines and runs hold LF lines too (in
  // half the runs of that rule as found), or as the first block shows.
  constexpr std::array kRules{kaldo::LineRule::kCarriageReturn, kaldo::LineRule::kLineFeedReadOnly,
                              kaldo::LineRule::kLineFeed, kaldo::LineRule::kFromFirstBlock};
  kaldo::LineRule rule = kRules[(choices.word >> 26) & 3u];
  if (rule == kaldo::LineRule::kLineFeed && (choices.word >> 24 & 1u) != 0) rule = kaldo::LineRule::kAsFound;
  kaldo::ReadLinesBy(1, rule);
  model.FollowRule(rule);
  if (leadSize > 0) FUZZ_CHECK(!kaldo::AtEnd(1));  // the first block read in
  while (model.position < leadSize) CheckPlainLines(model, leadSize, utf16);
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
        FUZZ_CHECK(kaldo::LastLineEnd(kaldo::NumberedChannel(1)) == model.end);
        break;
      default:
        CheckPlainLines(model, leadSize, utf16);
    }
  }
  FUZZ_CHECK(kaldo::ReadPlainLines(1).count == 0);
  FUZZ_CHECK(kaldo::AtEnd(1));
  kaldo::CloseChannel(1);
  return 0;
}
