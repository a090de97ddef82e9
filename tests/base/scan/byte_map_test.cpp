// The map of short UTF-8 against a character-at-a-time model, every way the
// maps go.
#include "base/scan/byte_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/scan_ways.h"

namespace kaldo {
namespace {

// The run of ASCII and two-byte characters that text begins with, a
// character at a time.
Utf8Run TwoByteRunModel(const std::string& table, std::string_view text, std::string& put) {
  const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t at = 0;
  while (at < text.size()) {
    if (byte(at) < 0x80) {
      put += table[byte(at++)];
    } else if (byte(at) >= 0xC2 && byte(at) <= 0xDF && at + 1 < text.size() && (byte(at + 1) & 0xC0) == 0x80) {
      put += table[(byte(at) & 0x1Fu) << 6 | (byte(at + 1) & 0x3Fu)];
      at += 2;
    } else {
      break;
    }
  }
  return {at, put.size()};
}

// Texts of ASCII and Cyrillic letters, now and then another two-byte
// character, with a stop or two strewn in (another character's lead byte, a
// lone continuation byte, a lead byte without one), of each length around
// the window steps and a few long ones, pairs cut by each window's end;
// through a table where ASCII keeps and one where it does not.
TEST(ByteMap, TwoByteUtf8RunsAreThoseOfTheModel) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(866);
  std::uniform_int_distribution<int> anyByte(0, 255), kind(0, 99), ascii(0, 0x7F), continuation(0x80, 0xBF),
      twoByteLead(0xC2, 0xDF);
  std::string keeps(0x800, '\0'), changes(0x800, '\0');
  for (std::size_t c = 0; c < keeps.size(); ++c) {
    keeps[c] = c < 0x80 ? static_cast<char>(c) : static_cast<char>(anyByte(random));
    changes[c] = static_cast<char>(anyByte(random));
  }
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 100; ++size) sizes.push_back(size);
  for (std::size_t size : {127u, 128u, 129u, 1000u}) sizes.push_back(size);
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    for (int round = 0; round < 60; ++round) {
      for (std::size_t size : sizes) {
        // Mostly Cyrillic letters, every fourth character ASCII, and no
        // stops, one in a hundred characters or one in twenty.
        const int stops = round % 3 == 0 ? 0 : round % 3 == 1 ? 1 : 5;
        std::string text;
        while (text.size() < size) {
          const int k = kind(random);
          if (k < 25) {
            text += static_cast<char>(ascii(random));
          } else if (k < 100 - stops) {
            text += static_cast<char>(k < 90 ? 0xD0 + k % 2 : twoByteLead(random));
            text += static_cast<char>(continuation(random));
          } else {
            text += static_cast<char>(k % 2 == 0 ? continuation(random) : anyByte(random) | 0x80);
          }
        }
        text.resize(size);  // may cut the last pair
        for (const std::string* table : {&keeps, &changes}) {
          std::string expected;
          const Utf8Run model = TwoByteRunModel(*table, text, expected);
          std::string to(size + kUtf8RunSpare, '?');
          const Utf8Run run = MapTwoByteUtf8(table->data(), table == &changes, text, to.data());
          SCOPED_TRACE("size " + std::to_string(size) + ", round " + std::to_string(round));
          ASSERT_EQ(run.read, model.read);
          ASSERT_EQ(run.written, model.written);
          ASSERT_EQ(to.substr(0, run.written), expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kaldo
