// The map of short UTF-8 and the bytes into UTF-8 against models that go a
// character or a byte at a time, every way the maps go.
#include "base/scan/byte_map.h"

#include <gtest/gtest.h>

#include <array>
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

// Random forms: ASCII as itself or not; from 80h on mostly forms of two
// bytes, now and then one of one or three; the sixteen forms of some high
// nibbles counting up, one of them now and then broken.
Utf8Forms RandomForms(std::mt19937& random, bool asciiKeeps) {
  std::uniform_int_distribution<int> kind(0, 19), anyByte(0, 255), lead(0xC2, 0xDF), continuation(0x80, 0xBF);
  Utf8Forms forms;
  forms.asciiKeeps = asciiKeeps;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    std::array<char, 4>& form = forms.forms[byte];
    const int k = kind(random);
    const std::size_t length = byte < 0x80 && (asciiKeeps || k < 15) ? 1 : k == 0 ? 1 : k == 1 ? 3 : 2;
    for (std::size_t i = 0; i < length; ++i) form[i] = static_cast<char>(i == 0 && length == 2 ? lead(random) : anyByte(random));
    if (byte < 0x80 && length == 1 && asciiKeeps) form[0] = static_cast<char>(byte);
    form[3] = static_cast<char>(length);
  }
  for (std::size_t nibble = 8; nibble < 16; ++nibble) {
    if (kind(random) < 8) continue;
    const char first = static_cast<char>(lead(random));
    const std::size_t trail = 0x80 + 16 * static_cast<std::size_t>(kind(random) % 4);
    for (std::size_t low = 0; low < 16; ++low) forms.forms[16 * nibble + low] = {first, static_cast<char>(trail + low), 0, 2};
    if (kind(random) < 5) forms.forms[16 * nibble + static_cast<std::size_t>(kind(random)) % 16][1] = '\x80';
  }
  DeriveUtf8Steps(forms);
  return forms;
}

// Texts of ASCII runs and bytes from 80h on, of each length around the
// window steps and a few long ones, put into rooms that hold them all or
// end anywhere; nothing is written beyond the room.
TEST(ByteMap, Utf8FormsAreThoseOfTheModel) {
  kaldo_test::DefaultScansAfter restore;
  std::mt19937 random(1251);
  std::uniform_int_distribution<int> kind(0, 9), ascii(0, 0x7F), high(0x80, 0xFF);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 100; ++size) sizes.push_back(size);
  for (std::size_t size : {127u, 128u, 129u, 1000u, 5000u}) sizes.push_back(size);
  const Utf8Forms forms[] = {RandomForms(random, true), RandomForms(random, true), RandomForms(random, false)};
  for (const ScanWay way : kaldo_test::kScanWays) {
    SCOPED_TRACE(kaldo_test::ScanWayName(way));
    UseScans(way);
    for (int round = 0; round < 20; ++round) {
      for (std::size_t size : sizes) {
        std::string text;
        while (text.size() < size) {
          if (kind(random) < 2) text.append(static_cast<std::size_t>(ascii(random) % 40), static_cast<char>(0x20 + ascii(random) % 0x5F));
          else text += static_cast<char>(kind(random) < 3 ? ascii(random) : high(random));
        }
        text.resize(size);
        for (const Utf8Forms& table : forms) {
          std::string whole;
          for (char b : text) {
            const std::array<char, 4>& form = table.forms[static_cast<unsigned char>(b)];
            whole.append(form.data(), static_cast<std::size_t>(form[3]));
          }
          std::uniform_int_distribution<std::size_t> cut(0, whole.size());
          for (const std::size_t room : {whole.size(), 3 * size, cut(random), cut(random)}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", room " + std::to_string(room));
            // The model: forms whole while they fit.
            std::size_t read = 0, written = 0;
            for (; read < size; ++read) {
              const auto length = static_cast<std::size_t>(table.forms[static_cast<unsigned char>(text[read])][3]);
              if (written + length > room) break;
              written += length;
            }
            std::string to(room + 64, '\x01');
            const Utf8Run run = PutUtf8Forms(table, text, to.data(), room);
            ASSERT_EQ(run.read, read);
            ASSERT_EQ(run.written, written);
            ASSERT_EQ(to.substr(0, written), whole.substr(0, written));
            ASSERT_EQ(to.substr(room), std::string(64, '\x01'));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kaldo
