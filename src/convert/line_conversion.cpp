// Converting one line from the source code into the destination code.
#include "convert/line_conversion.h"

#include <algorithm>

#include "base/byte_scan.h"
#include "convert/latin.h"

namespace kaldo {

LineConverter BuildConverter(CodeNumber source, CodeNumber destination,
                             std::string_view sourceTable, std::string_view destinationTable) {
  LineConverter converter;
  converter.latin = destination == kLatinCode;
  if (converter.latin) destinationTable = TableFor(kLatinBaseCode);
  // Code 0 names whatever a table file holds, so two of them are the same
  // code only when their tables agree.
  converter.unchanged =
      source == destination && (source != kTableFileCode || sourceTable == destinationTable);

  for (std::size_t byte = 0; byte < converter.map.size(); ++byte) {
    converter.map[byte] = static_cast<unsigned char>(byte);
  }
  // Filled from the last position down, so that a byte held at several
  // positions keeps the destination byte of its lowest one.
  const std::size_t length = std::min(sourceTable.size(), destinationTable.size());
  for (std::size_t position = length; position-- > 0;) {
    converter.map[static_cast<unsigned char>(sourceTable[position])] =
        static_cast<unsigned char>(destinationTable[position]);
  }
  converter.convertsRuns = !converter.latin;
  for (std::size_t byte = 0; byte < converter.map.size(); ++byte) {
    if ((byte < 0x20 || converter.map[byte] < 0x20) && converter.map[byte] != byte) converter.convertsRuns = false;
  }
  for (std::size_t byte = 0; byte < 128; ++byte) {
    if (converter.map[byte] != byte) converter.lowHalfChanges = true;
  }
  return converter;
}

void MapBytes(const LineConverter& converter, std::string_view bytes, char* out) {
  MapEachByte(converter.map.data(), converter.lowHalfChanges, bytes, out);
}

std::string_view ConvertLine(LineConverter& converter, std::string_view line) {
  if (converter.unchanged) return line;
  // The buffer only ever grows, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  if (converted.size() < line.size()) converted.resize(line.size());
  MapBytes(converter, line, converted.data());
  const std::string_view result(converted.data(), line.size());
  if (!converter.latin) return result;
  return TransliterateLine(result, converter.devoiced, converter.spelled);
}

}  // namespace kaldo
