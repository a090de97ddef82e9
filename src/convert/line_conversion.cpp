// Converting one line from the source code into the destination code.
#include "convert/line_conversion.h"

#include <algorithm>
#include <cstring>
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
// does not hold goes to the destination's byte for its meaning (a mark to its
// plain form); where the destination lacks that, it becomes a counted "?"; a
// byte that means nothing becomes one where it means something in the
// destination and else stays.
void MapByMeaning(LineConverter& converter, CodeNumber source, CodeNumber destination,
                  std::string_view sourceTable, std::string_view destinationTable) {
  std::array<bool, 256> inSource{};
  for (char b : sourceTable) inSource[Byte(b)] = true;
  const Meanings meanings = MeaningsOf(source, sourceTable);
  const Meanings destinationMeanings = MeaningsOf(destination, destinationTable);
  CodeBytes bytes = BytesOf(destination, destinationTable);
  AddPlainForms(bytes);
  for (std::size_t byte = 0x80; byte < converter.map.size(); ++byte) {
    const char32_t meaning = meanings[byte];
    if (inSource[byte] || (meaning == kNoMeaning && destinationMeanings[byte] == kNoMeaning)) continue;
    if (meaning != kNoMeaning && HasByteFor(bytes, meaning)) {
      converter.map[byte] = Byte(ByteFor(bytes, meaning));
      continue;
    }
    converter.map[byte] = '?';
    if (meaning == kEllipsis && HasByteFor(bytes, U'.'))
      converter.ellipsis = static_cast<std::uint16_t>(byte);
    else
      converter.lacked[byte] = meaning;
  }
}

// From a table file, a byte from 80h on that its table does not hold and
// that the destination table holds, where it would read as a character of the
// table, becomes a counted "?".
void MapTableFileBytes(LineConverter& converter, std::string_view sourceTable, std::string_view destinationTable) {
  std::array<bool, 256> inSource{};
  for (char b : sourceTable) inSource[Byte(b)] = true;
  for (char b : destinationTable) {
    if (Byte(b) < 0x80 || inSource[Byte(b)]) continue;
    converter.map[Byte(b)] = '?';
    converter.lacked[Byte(b)] = kNoMeaning;
  }
}

// Counts the "?" of mapped bytes that stand for what the destination lacks;
// whether one of them stands for a "…" to be written as "...". A search for
// "?" in bytes just written: mapped text mostly holds none.
bool CountQuestionMarks(LineConverter& converter, std::string_view bytes, const char* mapped) {
  bool ellipsis = false;
  const char* const end = mapped + bytes.size();
  for (const char* at = mapped; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '?', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    const unsigned char byte = Byte(bytes[static_cast<std::size_t>(at - mapped)]);
    if (byte == converter.ellipsis)
      ellipsis = true;
    else if (converter.lacked[byte] != 0)
      CountMissing(converter.missing, converter.lacked[byte], byte);
  }
  return ellipsis;
}

// The bytes through the map, counted; whether they hold a "…" to be written
// as "...".
bool MapAndCount(LineConverter& converter, std::string_view bytes, char* out) {
  MapEachByte(converter.map.data(), converter.lowHalfChanges, bytes, out);
  return converter.checksMap && CountQuestionMarks(converter, bytes, out);
}

// The mapped line with each "…" as "...", in `expanded`.
std::string_view Expand(LineConverter& converter, std::string_view line, std::string_view mapped) {
  const auto ellipsis = static_cast<char>(converter.ellipsis);
  const std::size_t size = mapped.size() + 2 * static_cast<std::size_t>(std::count(line.begin(), line.end(), ellipsis));
  std::string& expanded = converter.expanded;
  if (expanded.size() < size) expanded.resize(size);
  char* to = expanded.data();
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    if (line[i] == ellipsis) {
      std::memset(to, '.', 3);
      to += 3;
    } else {
      *to++ = mapped[i];
    }
  }
  return {expanded.data(), size};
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
  if (fromUtf8) {
    converter.destinationBytes = BytesOf(mapped, destinationTable);
    AddPlainForms(converter.destinationBytes);
  }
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
  if (from == CodeForm::kTableFile) MapTableFileBytes(converter, sourceTable, destinationTable);
  converter.checksMap = converter.ellipsis < converter.map.size() ||
                        std::ranges::any_of(converter.lacked, [](char32_t c) { return c != 0; });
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

void MapBytes(LineConverter& converter, std::string_view bytes, char* out) { MapAndCount(converter, bytes, out); }

bool MapGrows(const LineConverter& converter, std::string_view bytes) {
  return converter.ellipsis < converter.map.size() &&
         std::memchr(bytes.data(), converter.ellipsis, bytes.size()) != nullptr;
}

std::string_view ConvertLine(LineConverter& converter, std::string_view line) {
  // The buffers only ever grow, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  const auto map = [&] {
    if (converted.size() < line.size()) converted.resize(line.size());
    const bool grows = MapAndCount(converter, line, converted.data());
    const std::string_view mapped(converted.data(), line.size());
    return grows ? Expand(converter, line, mapped) : mapped;
  };
  switch (converter.kind) {
    case ConversionKind::kUnchanged: return line;
    case ConversionKind::kByteMap: return map();
    case ConversionKind::kToUtf8: return ToUtf8(converter.utf8Forms, line, converted);
    case ConversionKind::kFromUtf8: return FromUtf8(converter.destinationBytes, line, converted, converter.missing);
    case ConversionKind::kByteMapToLatin: return TransliterateLine(map(), converter.devoiced, converter.spelled);
    case ConversionKind::kFromUtf8ToLatin:
      return TransliterateLine(FromUtf8(converter.destinationBytes, line, converted, converter.missing),
                               converter.devoiced, converter.spelled);
    case ConversionKind::kToUtf16: return ToUtf16(converter.utf16Units, line, converted);
    case ConversionKind::kUtf8ToUtf16: return Utf8ToUtf16(line, converted, converter.missing);
    case ConversionKind::kUtf16ToUtf8: return WithoutNoUnits(line, converted, converter.missing);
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
