// Any bytes as a table file, on either side of a conversion or on both: a
// file too short makes no table; a table converts the bytes as a line, byte
// for byte outside 437, and a map that converts runs keeps the control bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/code_tables.h"
#include "convert/line_conversion.h"
#include "convert/table_file.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckConversion(kaldo::CodeNumber source, kaldo::CodeNumber destination, std::string_view sourceTable,
                     std::string_view destinationTable, std::string_view line) {
  kaldo::LineConverter converter = kaldo::BuildConverter(source, destination, sourceTable, destinationTable);
  const std::string converted(kaldo::ConvertLine(converter, line));
  if (destination == kaldo::kLatinCode) return;
  FUZZ_CHECK(converted.size() == line.size());
  std::string mapped(line.size(), '\0');
  kaldo::MapBytes(converter, line, mapped.data());
  if (converter.kind != kaldo::ConversionKind::kUnchanged) FUZZ_CHECK(mapped == converted);
  if (!converter.convertsRuns) return;
  for (unsigned byte = 0; byte < 256; ++byte)
    FUZZ_CHECK((byte < 0x20) == (converter.map[byte] < 0x20) && (byte >= 0x20 || converter.map[byte] == byte));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string table = kaldo::TableFromFile(bytes);
  FUZZ_CHECK(table.empty() == (size < kaldo::kTableFileLength));
  if (table.empty()) return 0;
  FUZZ_CHECK(table.size() == kaldo::kTableLength && table[0] == '?');
  FUZZ_CHECK(table.substr(1) == bytes.substr(0, kaldo::kTableFileLength));
  const std::string_view line = bytes.substr(kaldo::kTableFileLength);
  const std::string builtIn(kaldo::TableFor(1250));
  CheckConversion(kaldo::kTableFileCode, 1, table, kaldo::TableFor(1), line);
  CheckConversion(kaldo::kTableFileCode, kaldo::kLatinCode, table, "", line);
  CheckConversion(1250, kaldo::kTableFileCode, builtIn, table, line);
  CheckConversion(kaldo::kTableFileCode, kaldo::kTableFileCode, table, table, line);
  return 0;
}
