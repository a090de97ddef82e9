// Any bytes as a line of a UTF-8 source, into every destination code by
// every scan way: the line the rules give, a character at a time; one line
// out, no longer, each byte a table byte of the destination, a byte that
// means a character there, or "?"; and the line out reads back as itself
// through UTF-8. Into 437 it is the code 850 line spelled. The first byte
// chooses; the rest is the line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/scan/scan_way_testing.h"
#include "convert/code_meanings.h"
#include "convert/latin.h"
#include "convert/line_conversion.h"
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::span<const kaldo::CodeNumber> codes = kaldo::BuiltInCodes();
  const unsigned choice = data[0];
  constexpr kaldo::ScanWay kWays[] = {kaldo::ScanWay::Widest, kaldo::ScanWay::Sse2, kaldo::ScanWay::Portable};
  kaldo::UseScans(kWays[(choice >> 6) % 3]);
  const std::size_t pick = (choice & 0x3F) % (codes.size() + 1);
  const kaldo::CodeNumber destination = pick == codes.size() ? kaldo::kLatinCode : codes[pick];
  const kaldo::CodeNumber mapped = destination == kaldo::kLatinCode ? kaldo::kLatinBaseCode : destination;

  const std::string converted = Convert(kaldo::kUtf8Code, mapped, line);
  kaldo::CodeBytes bytes = kaldo::BytesOf(mapped, kaldo::TableFor(mapped));
  kaldo::AddPlainForms(bytes);
  std::size_t counted = 0;
  FUZZ_CHECK(converted == kaldo_test::FromUtf8ByRules(bytes, line, counted));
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
    FUZZ_CHECK(Convert(kaldo::kUtf8Code, destination, line) == kaldo::TransliterateLine(converted, devoiced, spelled));
  }
  kaldo::UseScans(kaldo::ScanWay::Widest);
  return 0;
}
