// Any bytes as a line of a UTF-8 source, into every destination code by
// every scan way: the line the rules give, a character at a time, with each
// "?" for what the code lacks counted; one line out, no longer, each byte a
// table byte of the destination, a byte that means a character there, or
// "?"; and the line out reads back as itself through UTF-8. Into 437 it is
// the code 850 line spelled. Or the bytes are the units of a line of a UTF-16
// source, read as UTF-8 as the reader reads them, and the same holds; into
// 1208 that line is well-formed UTF-8, and into 1200 it reads back as
// itself. The same bytes as a line of that code into UTF-8: the forms of
// their meanings, a byte at a time. The first byte chooses; the rest is the
// line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/scan/scan_way_testing.h"
#include "convert/code_meanings.h"
#include "convert/latin.h"
#include "convert/line_conversion.h"
#include "convert/utf8.h"
#include "convert/utf8_by_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsLineStop(char b) { return b == '\r' || b == '\n' || b == '\0' || b == '\x1A'; }

std::size_t LineStops(std::string_view bytes) {
  std::size_t stops = 0;
  for (char b : bytes) stops += IsLineStop(b);
  return stops;
}

std::string Convert(kaldo::CodeNumber source, kaldo::CodeNumber destination, std::string_view line) {
  kaldo::LineConverter converter =
      kaldo::BuildConverter(source, destination, kaldo::TableFor(source), kaldo::TableFor(destination));
  return std::string(kaldo::ConvertLine(converter, line));
}

}  // namespace

// The UTF-8 of little-endian UTF-16, as the line reader gives it.
std::string ReadUtf16(std::string_view units) {
  std::string utf8(units.size() * 3 / 2 + 1, '\0');
  std::size_t read = 0;
  utf8.resize(kaldo::Utf16ToUtf8(units, false, true, utf8.data(), read));
  return utf8;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool utf16 = (data[0] & 0x20u) != 0;
  const kaldo::CodeNumber source = utf16 ? kaldo::kUtf16Code : kaldo::kUtf8Code;
  const std::string read = utf16 ? ReadUtf16(bytes) : std::string();
  const std::string_view line = utf16 ? std::string_view(read) : bytes;
  const std::span<const kaldo::CodeNumber> codes = kaldo::BuiltInCodes();
  const unsigned choice = data[0];
  constexpr kaldo::ScanWay kWays[] = {kaldo::ScanWay::Widest, kaldo::ScanWay::Sse2, kaldo::ScanWay::Portable};
  kaldo::UseScans(kWays[(choice >> 6) % 3]);
  const std::size_t pick = (choice & 0x1F) % (codes.size() + 1);
  const kaldo::CodeNumber destination = pick == codes.size() ? kaldo::kLatinCode : codes[pick];
  const kaldo::CodeNumber mapped = destination == kaldo::kLatinCode ? kaldo::kLatinBaseCode : destination;

  kaldo::LineConverter converter =
      kaldo::BuildConverter(source, mapped, kaldo::TableFor(source), kaldo::TableFor(mapped));
  const std::string converted(kaldo::ConvertLine(converter, line));
  kaldo::CodeBytes destinationBytes = kaldo::BytesOf(mapped, kaldo::TableFor(mapped));
  kaldo::AddPlainForms(destinationBytes);
  std::size_t counted = 0;
  FUZZ_CHECK(converted == kaldo_test::FromUtf8ByRules(destinationBytes, line, counted));
  // Every "?" for what the code lacks is counted (for UTF-16 also those of a
  // unit that is no character), and no other.
  FUZZ_CHECK(converter.missing.count == counted);
  FUZZ_CHECK(converted.size() <= line.size());
  FUZZ_CHECK(LineStops(converted) == LineStops(line));
  const std::string_view table = kaldo::TableFor(mapped);
  const kaldo::Meanings meanings = kaldo::MeaningsOf(mapped, table);
  for (char b : converted)
    FUZZ_CHECK(b == '?' || table.find(b) != std::string_view::npos ||
               meanings[static_cast<unsigned char>(b)] != kaldo::kNoMeaning);
  FUZZ_CHECK(Convert(kaldo::kUtf8Code, mapped, Convert(mapped, kaldo::kUtf8Code, converted)) == converted);
  if (destination == kaldo::kLatinCode) {
    std::string devoiced, spelled;
    FUZZ_CHECK(Convert(source, destination, line) == kaldo::TransliterateLine(converted, devoiced, spelled));
  }
  if (utf16) {
    const std::string utf8 = Convert(source, kaldo::kUtf8Code, line);
    FUZZ_CHECK(kaldo::IsWellFormedUtf8(utf8, false));
    FUZZ_CHECK(Convert(kaldo::kUtf8Code, mapped, utf8) == converted);
    FUZZ_CHECK(ReadUtf16(Convert(source, kaldo::kUtf16Code, line)) == utf8);
  }
  FUZZ_CHECK(Convert(mapped, kaldo::kUtf8Code, line) == kaldo_test::ToUtf8ByRules(meanings, line));
  kaldo::UseScans(kaldo::ScanWay::Widest);
  return 0;
}
