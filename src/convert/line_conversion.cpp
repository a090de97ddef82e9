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
  // The buffer only ever grows, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  if (converted.size() < line.size()) converted.resize(line.size());
  // Local pointers, so that the stores cannot make the compiler reload them.
  const unsigned char* const map = converter.map.data();
  const auto* const in = reinterpret_cast<const unsigned char*>(line.data());
  auto* const out = reinterpret_cast<unsigned char*>(converted.data());
  const std::size_t length = line.size();
  // Eight bytes looked up before any is stored: the stores cannot then make
  // the compiler reload the map or the line.
  const auto mapEight = [map, in, out](std::size_t at) {
    const unsigned char b0 = map[in[at]], b1 = map[in[at + 1]], b2 = map[in[at + 2]], b3 = map[in[at + 3]];
    const unsigned char b4 = map[in[at + 4]], b5 = map[in[at + 5]], b6 = map[in[at + 6]], b7 = map[in[at + 7]];
    out[at] = b0;
    out[at + 1] = b1;
    out[at + 2] = b2;
    out[at + 3] = b3;
    out[at + 4] = b4;
    out[at + 5] = b5;
    out[at + 6] = b6;
    out[at + 7] = b7;
  };
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) mapEight(i);
  // The rest of a line of eight or more is the last eight bytes again,
  // overlapping: one more block in place of a loop whose trip count changes
  // from line to line.
  if (i < length && length >= 8)
    mapEight(length - 8);
  else
    for (; i < length; ++i) out[i] = map[in[i]];
  const std::string_view result(converted.data(), length);
  if (!converter.latin) return result;
  return TransliterateLine(result, converter.devoiced, converter.spelled);
}

}  // namespace kaldo
