// Converting one line from the source code into the destination code.
#include "convert/line_conversion.h"

#include <algorithm>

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
  return converter;
}

std::string_view ConvertLine(LineConverter& converter, std::string_view line) {
  if (converter.unchanged) return line;
  // resize stays within the capacity of earlier lines: no allocation per line.
  std::string& converted = converter.converted;
  converted.resize(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    converted[i] = static_cast<char>(converter.map[static_cast<unsigned char>(line[i])]);
  }
  if (!converter.latin) return converted;
  DevoiceLine(converted, converter.devoiced);
  SpellLatin(converter.devoiced, converter.spelled);
  return converter.spelled;
}

}  // namespace kaldo
