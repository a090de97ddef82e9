// The byte scans against byte-at-a-time models, both ways the scans go.
#include "base/scan/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/scan_ways.h"

namespace kaldo {
namespace {

// The reference for what ends a stretch of text, shared by the model of plain runs and the test of
// FindLineStop. Other control bytes, such as tab or 1Bh, are not stops.
bool IsStop(char byte) { return byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1A'; }

// Text mostly of letters and bytes from 80h up, with the given bytes strewn
// in at about one in `every`.
std::string RandomText(std::mt19937& random, std::size_t size, std::string_view strewn, int every) {
  // Letters start at 20h, so a byte below that can only come from `strewn`; a caller thus decides
  // which control bytes its text may hold.
  std::uniform_int_distribution<int> letter(0x20, 0xFF), pick(0, every - 1);
  // `strewn` must not be empty: the upper bound would wrap round to the largest size_t.
  std::uniform_int_distribution<std::size_t> which(0, strewn.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < size; ++i)
    text += pick(random) == 0 ? strewn[which(random)] : static_cast<char>(letter(random));
  return text;
}

// Lines of 0 to 90 letters ended by CR LF, now and then by something else.
std::string RandomLines(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> length(0, 90), end(0, 99);
  std::string text;
  while (text.size() < size) {
    // Strewing "a" adds nothing special, so the body of a line holds no stop and the ending below
    // alone decides whether the line is plain.
    text += RandomText(random, static_cast<std::size_t>(length(random)), "a", 1000);
    const int e = end(random);
    // Of the 100 draws, 0 and 1 give LF, 2 CR, 3 NUL, 4 the byte 1Ah, 5 CR CR LF and the other 94
    // CR LF. The NUL needs a std::string with a length, as a literal would be read as empty.
    text += e < 2 ? "\n" : e < 3 ? "\r" : e < 4 ? std::string(1, '\0') : e < 5 ? "\x1A" : e < 6 ? "\r\r\n" : "\r\n";
  }
  // The cut may fall between CR and LF, which leaves a CR as the last byte.
  text.resize(size);
  return text;
}

// Goes from stop to stop and moves `end` only past a complete CR LF, so an unfinished last line
// stays outside the run. From 0, "ab\r\ncd\n" gives end 4, one line, broken, because the second
// stop is a bare LF; "ab\r\ncd\r" gives the same end and count but not broken, since the LF could
// still follow the block.
PlainRun PlainRunModel(std::string_view block, std::size_t begin) {
  PlainRun run{begin, 0, false};
  std::size_t at = begin;
  for (;;) {
    while (at < block.size() && !IsStop(block[at])) ++at;
    // This test has to come first: past it, a CR at `at` has a byte after it, so the next
    // condition can read block[at + 1] without leaving the block.
    if (at == block.size() || (block[at] == '\r' && at + 1 == block.size())) return run;
    if (block[at] != '\r' || block[at + 1] != '\n') {
      run.broken = true;
      return run;
    }
    at += 2;
    ++run.lines;
    run.end = at;
  }
}

TEST(ByteScan, FindLineStopIsTheFirstStop) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 40; ++round) {
      // The length 8 is given because the NUL in third place would otherwise end the literal. 1Bh,
      // 09h and 19h are no stops though close to them in value, and must be passed over. Without a
      // stop the expected place is the end of the text.
      const std::string text = RandomText(random, size, std::string("\r\n\0\x1A\x1B\x0D\x09\x19", 8), 12);
      const char* const stop = FindLineStop(text.data(), text.data() + size);
      const auto expected = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), IsStop) - text.begin());
      ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), expected) << "size " << size << ", round " << round;
    }
  }
}

// Every length of NUL run at every offset of a text up to 100 bytes, the
// byte after it any of those a word test could mistake for NUL.
TEST(ByteScan, SkipNulsStopsAtTheFirstOtherByte) {
  for (std::size_t size = 0; size <= 100; ++size) {
    for (std::size_t nuls = 0; nuls <= size; ++nuls) {
      for (const char other : {'\x01', '\x80', '\xFF', 'a'}) {
        std::string text(size, '\0');
        // Later NULs are mixed in at multiples of 3, and the next line then makes sure that the
        // first byte after the run is not one of them. With size 5 and 3 NULs, place 3 would get a
        // NUL here and is overwritten, so the run stays 3 long. When `nuls` equals `size`, the
        // whole text is NUL and the end is expected.
        for (std::size_t at = nuls; at < size; ++at) text[at] = at % 3 == 0 ? '\0' : other;
        if (nuls < size) text[nuls] = other;
        const char* const stop = SkipNuls(text.data(), text.data() + size);
        const auto expected =
            static_cast<std::size_t>(std::find_if(text.begin(), text.end(), [](char c) { return c != '\0'; }) - text.begin());
        ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), expected) << "size " << size << ", " << nuls << " NULs";
      }
    }
  }
}

TEST(ByteScan, PlainRunsAreThoseOfTheModel) {
  kaldo_test::DefaultScansAfter restore;
  // The block keeps its 1024 bytes of text even when `count` is smaller. The model sees only the
  // first `count` bytes, so a scan that let the bytes behind them count would differ from it.
  alignas(64) char block[1024];
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    // Seeded anew for each way, so that all ways are given the same blocks and ranges.
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> anyCount(1, 1024);
    for (int round = 0; round < 3000; ++round) {
      // The first 64 rounds take the counts 1024 down to 961, so the range ends at each place
      // within a 64-byte step; later rounds take any count. It is at least 1, which keeps `count -
      // 1` below from wrapping.
      const std::size_t count = round < 64 ? 1024 - static_cast<std::size_t>(round) : anyCount(random);
      const std::size_t begin = std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
      const std::string text = RandomLines(random, 1024);
      std::memcpy(block, text.data(), sizeof block);
      const PlainRun run = ScanPlainLines(block, begin, count);
      const PlainRun expected = PlainRunModel(std::string_view(block, count), begin);
      ASSERT_EQ(run.end, expected.end) << "round " << round << ", bytes " << begin << " to " << count;
      ASSERT_EQ(run.lines, expected.lines) << "round " << round;
      ASSERT_EQ(run.broken, expected.broken) << "round " << round;
    }
  }
}

TEST(ByteScan, CountsAndCopiesEveryByteBelowTheLimitOnce) {
  kaldo_test::DefaultScansAfter restore;
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 100; ++size) sizes.push_back(size);
  // Around the sums of the 16- and 32-byte lanes, taken every 255 vectors.
  for (std::size_t size : {4079u, 4080u, 4081u, 4097u, 8159u, 8160u, 8161u, 8191u, 20000u}) sizes.push_back(size);
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    std::mt19937 random(13);
    for (const int limitValue : {1, 14, 32, 0x80}) {
      const auto limit = static_cast<unsigned char>(limitValue);
      for (std::size_t size : sizes) {
        // The strewn bytes lie on both sides of the limits: 0Dh is below 14 and 0Eh is not, 1Fh is
        // below 32, 7Fh is below 80h and 80h is not. For limit 1 only NUL counts.
        const std::string text = RandomText(random, size, std::string("\r\n\0\x0D\x0E\x1F\x7F\x80", 8), 5);
        // The comparison is made unsigned: where char is signed, bytes from 80h up are negative
        // and would all count as below the limit.
        const auto expected = static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [limit](char c) { return static_cast<unsigned char>(c) < limit; }));
        ASSERT_EQ(CountBytesBelow(text, limit), expected) << "limit " << int{limit} << ", size " << size;
        // The overload with a destination must give the same count and also copy the whole text,
        // not just the bytes below the limit.
        std::string copy(size, '?');
        ASSERT_EQ(CountBytesBelow(text, limit, copy.data()), expected) << "limit " << int{limit} << ", size " << size;
        ASSERT_EQ(copy, text) << "limit " << int{limit} << ", size " << size;
      }
    }
  }
}

// Each byte counted, LF among them, in texts of every length around the
// vector steps and the sums of their lanes.
TEST(ByteScan, CountsEachByteOnce) {
  kaldo_test::DefaultScansAfter restore;
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 100; ++size) sizes.push_back(size);
  for (std::size_t size : {4079u, 4080u, 4081u, 8159u, 8160u, 8161u, 20000u}) sizes.push_back(size);
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    std::mt19937 random(10);
    for (std::size_t size : sizes) {
      // 0Bh is one above LF and 8Ah is LF with its top bit set, so a comparison that is off by one
      // or ignores that bit gives a wrong count.
      const std::string text = RandomText(random, size, std::string("\r\n\0\x0B\x80\x8A\xFF", 7), 5);
      for (const char byte : {'\n', '\0', '\x0B', '\x8A', '\xFF', 'a'}) {
        ASSERT_EQ(CountByte(text, byte), static_cast<std::size_t>(std::count(text.begin(), text.end(), byte)))
            << "byte " << int{static_cast<unsigned char>(byte)} << ", size " << size;
      }
    }
  }
}

// A byte below the limit at each place of a text of each length, and the
// bytes just at the limit and from 80h up, which are not below it.
TEST(ByteScan, NoByteBelowAndShortCopiesFindEachLowByte) {
  kaldo_test::DefaultScansAfter restore;
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    for (const int limitValue : {14, 32}) {
      const auto limit = static_cast<unsigned char>(limitValue);
      const std::string fill = {static_cast<char>(limit), '\x80', '\xFF', 'a', '\x7F', static_cast<char>(limit + 1)};
      for (std::size_t size = 0; size <= 40; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text += fill[i % fill.size()];
        // `low` runs up to `size` itself, where no low byte is planted: that is the one case in
        // which `none` holds. For size 0 it is the only case, so an empty text has no byte below
        // the limit.
        for (std::size_t low = 0; low <= size; ++low) {
          std::string probe = text;
          // Even places get the highest byte that is still below the limit, 13 or 31, and odd
          // places get 0, the lowest.
          if (low < size) probe[low] = static_cast<char>(low % 2 == 0 ? limit - 1 : 0);
          const bool none = low == size;
          SCOPED_TRACE("limit " + std::to_string(limit) + ", size " + std::to_string(size) + ", low byte at " +
                       std::to_string(low));
          ASSERT_EQ(NoByteBelow(probe, limit), none);
          // CopyShortRunAbove is tried only with texts of 4 to 16 bytes, and its destination has
          // 16 bytes whatever the size.
          if (size < 4 || size > 16) continue;
          std::string to(16, '?');
          ASSERT_EQ(CopyShortRunAbove(probe, limit, to.data()), none);
          // The copy is compared only when the call reports no low byte; after a refusal nothing
          // is expected of the destination's content.
          if (none) {
            ASSERT_EQ(to.substr(0, size), probe);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kaldo
