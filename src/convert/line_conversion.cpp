// Converting one line from the source code into the destination code.
#include "convert/line_conversion.h"

#include <algorithm>
#include <limits>

#include "base/scan/byte_map.h"
#include "convert/latin.h"

namespace kaldo {

namespace {

// The longest string there is; a line spelled in 437 may be that long.
constexpr std::size_t kLongestString = kMaxLineLength + 1;

bool IsBuiltIn(CodeNumber code) { return FormOf(code) == CodeForm::kBuiltIn; }

// Whether the lines of the code come as UTF-8: 1208, and 1200 as it is read.
bool ReadAsUtf8(CodeForm form) { return form == CodeForm::kUtf8 || form == CodeForm::kUtf16; }

// 1200 into 1200 is not left unchanged: it is read as UTF-8 and written
// little-endian.
ConversionKind KindOf(CodeForm source, CodeForm destination, bool unchanged) {
  if (destination == CodeForm::kUtf16)
    return ReadAsUtf8(source) ? ConversionKind::kUtf8ToUtf16 : ConversionKind::kToUtf16;
  if (unchanged) return ConversionKind::kUnchanged;
  if (destination == CodeForm::kLatin)
    return ReadAsUtf8(source) ? ConversionKind::kFromUtf8ToLatin : ConversionKind::kByteMapToLatin;
  if (source == CodeForm::kUtf16)
    return destination == CodeForm::kUtf8 ? ConversionKind::kUtf16ToUtf8 : ConversionKind::kFromUtf8;
  if (source == CodeForm::kUtf8) return ConversionKind::kFromUtf8;
  if (destination == CodeForm::kUtf8) return ConversionKind::kToUtf8;
  return ConversionKind::kByteMap;
}

// Between two built-in codes, each byte from 80h on that the source table
// does not hold goes to the destination's byte for its meaning; where the
// destination lacks that (or the byte means nothing), a byte that the
// destination table holds, which would read as another character there,
// becomes "?", and every other byte stays.
void MapByMeaning(LineConverter& converter, CodeNumber source, CodeNumber destination,
                  std::string_view sourceTable, std::string_view destinationTable) {
  std::array<bool, 256> inSource{}, inDestination{};
  for (char b : sourceTable) inSource[static_cast<unsigned char>(b)] = true;
  for (char b : destinationTable) inDestination[static_cast<unsigned char>(b)] = true;
  const Meanings meanings = MeaningsOf(source, sourceTable);
  const CodeBytes bytes = BytesOf(destination, destinationTable);
  for (std::size_t byte = 0x80; byte < converter.map.size(); ++byte) {
    if (inSource[byte]) continue;
    if (HasByteFor(bytes, meanings[byte])) {
      converter.map[byte] = static_cast<unsigned char>(ByteFor(bytes, meanings[byte]));
    } else if (inDestination[byte]) {
      converter.map[byte] = '?';
    }
  }
}

}  // namespace

LineConverter BuildConverter(CodeNumber source, CodeNumber destination,
                             std::string_view sourceTable, std::string_view destinationTable) {
  LineConverter converter;
  const CodeForm from = FormOf(source), to = FormOf(destination);
  const bool latin = to == CodeForm::kLatin;
  // The code the map goes into: 850 for 437.
  const CodeNumber mapped = latin ? kLatinBaseCode : destination;
  if (latin) destinationTable = TableFor(kLatinBaseCode);
  // Code 0 names whatever a table file holds, so two of them are the same
  // code only when their tables agree.
  converter.kind = KindOf(from, to,
                          source == destination && (from != CodeForm::kTableFile || sourceTable == destinationTable));
  const bool fromUtf8 =
      converter.kind == ConversionKind::kFromUtf8 || converter.kind == ConversionKind::kFromUtf8ToLatin;
  const bool toUtf8 = converter.kind == ConversionKind::kToUtf8 || converter.kind == ConversionKind::kUtf16ToUtf8;
  const bool toUtf16 = to == CodeForm::kUtf16;
  if (fromUtf8) converter.destinationBytes = BytesOf(mapped, destinationTable);
  if (converter.kind == ConversionKind::kToUtf8) converter.utf8Forms = Utf8FormsOf(MeaningsOf(source, sourceTable));
  if (converter.kind == ConversionKind::kToUtf16)
    converter.utf16Units = Utf16UnitsOf(MeaningsOf(source, sourceTable));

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
  if (IsBuiltIn(source) && IsBuiltIn(mapped) && source != mapped)
    MapByMeaning(converter, source, mapped, sourceTable, destinationTable);
  // Into and out of UTF-8 and into UTF-16 a run converts as its lines too,
  // where no table file may give a control byte a meaning or a character a
  // control byte.
  converter.convertsRuns =
      !latin && (!(fromUtf8 || toUtf8 || toUtf16) || (from != CodeForm::kTableFile && to != CodeForm::kTableFile));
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
  // The buffers only ever grow, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  const auto map = [&] {
    if (converted.size() < line.size()) converted.resize(line.size());
    MapBytes(converter, line, converted.data());
    return std::string_view(converted.data(), line.size());
  };
  switch (converter.kind) {
    case ConversionKind::kUnchanged: return line;
    case ConversionKind::kByteMap: return map();
    case ConversionKind::kToUtf8: return ToUtf8(converter.utf8Forms, line, converted);
    case ConversionKind::kFromUtf8: return FromUtf8(converter.destinationBytes, line, converted);
    case ConversionKind::kByteMapToLatin: return TransliterateLine(map(), converter.devoiced, converter.spelled);
    case ConversionKind::kFromUtf8ToLatin:
      return TransliterateLine(FromUtf8(converter.destinationBytes, line, converted), converter.devoiced,
                               converter.spelled);
    case ConversionKind::kToUtf16: return ToUtf16(converter.utf16Units, line, converted);
    case ConversionKind::kUtf8ToUtf16: return Utf8ToUtf16(line, converted);
    case ConversionKind::kUtf16ToUtf8: return WithoutNoUnits(line, converted);
  }
  return line;
}

std::size_t LongestConvertedLine(CodeNumber destination) {
  switch (FormOf(destination)) {
    case CodeForm::kUtf8:
    case CodeForm::kUtf16: return std::numeric_limits<std::size_t>::max();
    case CodeForm::kLatin: return kLongestString;
    default: return kMaxLineLength;
  }
}

}  // namespace kaldo
