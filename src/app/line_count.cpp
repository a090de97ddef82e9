#include "app/line_count.h"

#include <algorithm>
#include <cstring>

#include "base/ending.h"
#include "ui/console.h"

namespace kaldo {
namespace {

void CountUp(std::string& record) {
  std::size_t digit = record.size() - kCountLineEnd.size() - 2;
  for (;;) {
    if (record[digit] != '9') {
      ++record[digit];
      return;
    }
    record[digit] = '0';
    if (digit == kCountLabel.size() + 1) break;
    --digit;
  }
  record.insert(kCountLabel.size() + 1, 1, '1');
}

// The label and the count are two items; when the count fits on the line
// after the label, printing both as one item comes to the same.
bool CountIsOneItem(std::string_view record) {
  return record.size() - kCountLineEnd.size() <= static_cast<std::size_t>(ScreenWidth());
}

void ShowRecord(std::string_view record) {
  const std::string_view items = record.substr(0, record.size() - kCountLineEnd.size());
  EndIfFailed(MoveCursor(7, 1));
  if (CountIsOneItem(record)) {
    PrintText(items, true);
  } else {
    PrintText(items.substr(0, kCountLabel.size()), false);
    PrintText(items.substr(kCountLabel.size()), true);
  }
}

// Makes the century's records those of the count's century, of 100 or more.
// After a carry into the hundreds alone, only that digit changes in each.
void FollowCentury(LineCount& count) {
  const std::string& record = count.record;
  const std::size_t size = record.size();
  const std::size_t ones = size - kCountLineEnd.size() - 2;
  const std::uint64_t first = count.lines - count.lines % 100;
  char* century = count.century.data();
  if (count.centuryFirst + 100 == first && count.century.size() == 100 * size && record[ones - 2] != '0') {
    const char digit = record[ones - 2];
    for (std::size_t at = ones - 2; at < 100 * size; at += size) century[at] = digit;
  } else {
    count.century.resize(100 * size);
    century = count.century.data();
    for (std::size_t slot = 0; slot < 100; ++slot) {
      char* const to = century + slot * size;
      std::memcpy(to, record.data(), size);
      to[ones - 1] = static_cast<char>('0' + slot / 10);
      to[ones] = static_cast<char>('0' + slot % 10);
    }
  }
  count.centuryFirst = first;
}

}  // namespace

void CountUp(LineCount& count) {
  ++count.lines;
  CountUp(count.record);
}

// A count that begins a century, and every count below 100 or too wide for
// one item, goes by itself.
void ShowCounts(LineCount& count, std::size_t lines) {
  std::string& record = count.record;
  bool oneItem = CountIsOneItem(record);  // changes only as the count grows a digit
  while (lines > 0) {
    if (count.lines < 99 || count.lines % 100 == 99 || !oneItem) {
      CountUp(count);
      --lines;
      oneItem = CountIsOneItem(record);
      ShowRecord(record);
      continue;
    }
    const std::size_t size = record.size();
    if (count.lines - count.centuryFirst >= 100 || count.century.size() != 100 * size) FollowCentury(count);
    const auto from = static_cast<std::size_t>(count.lines % 100) + 1;
    const std::size_t taken = std::min(lines, 100 - from);
    EndIfFailed(PrintLinesAt(7, 1, std::string_view(count.century).substr(from * size, taken * size)));
    count.lines += taken;
    std::memcpy(record.data(), count.century.data() + (from + taken - 1) * size, size);
    lines -= taken;
  }
}

void ShowCount(const LineCount& count) { ShowRecord(count.record); }

}  // namespace kaldo
