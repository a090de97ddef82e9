// Converting one line from the source code into the destination code.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "convert/code_meanings.h"
#include "convert/code_tables.h"
#include "convert/utf8.h"

namespace kaldo {

// A line in UTF-8 (code 1208) may hold three times as many bytes as the
// longest line of an 8-bit code, so that every line written in UTF-8 reads back.
inline constexpr std::size_t kLongestUtf8Line = kUtf8BytesPerByte * kMaxLineLength;

// What a conversion does to each line, chosen once from the forms of the
// two codes.
enum class ConversionKind : std::uint8_t {
  kUnchanged,       // equal codes: every line as it is
  kByteMap,         // 8-bit to 8-bit, byte by byte through the map
  kToUtf8,          // 8-bit to UTF-8: each byte by its meaning
  kFromUtf8,        // UTF-8 to 8-bit: each character to its byte
  kByteMapToLatin,  // 8-bit to 437: through the map into 850, then spelled
  kFromUtf8ToLatin, // UTF-8 to 437: each character to its byte in 850, then spelled
  kToUtf16,         // 8-bit to UTF-16: each byte by its meaning
  kUtf8ToUtf16,     // UTF-8 or UTF-16 (read as UTF-8) to UTF-16: each character to its units
  kUtf16ToUtf8,     // UTF-16 (read as UTF-8) to UTF-8: each unit that is no character "?"
};

// Built once per run from the two tables; converts every line after that.
struct LineConverter {
  ConversionKind kind = ConversionKind::kUnchanged;
  // A run of lines with their CR LF converts as its lines one by one: the
  // map goes byte by byte, keeps every byte below 20h and sends no other
  // byte there; into or out of UTF-8 (ConvertLine on the whole run) the
  // bytes below 20h stay as they are too, and into UTF-16 they become their
  // units.
  bool convertsRuns = false;
  // byte -> byte, lowest table position wins; a byte from 80h on that the
  // source table lacks goes by its meaning between two built-in codes.
  std::array<unsigned char, 256> map{};
  // What the "?" that the map gives a byte stands for where it is counted:
  // the character the destination lacks, kNoMeaning for a byte that means
  // nothing; 0 for a "?" of the tables.
  std::array<char32_t, 256> lacked{};
  // The byte that means "…" where the destination writes it as "..." (256:
  // none); the map gives it "?" too.
  std::uint16_t ellipsis = 256;
  // Some byte maps to a counted "?" or to "...": the "?" of mapped bytes are
  // looked at.
  bool checksMap = false;
  MissingCharacters missing;              // the "?" written for what the destination lacks
  // Some byte below 80h does not map to itself; else the vector map looks
  // up only the bytes from 80h on.
  bool lowHalfChanges = false;
  Utf8Forms utf8Forms;                    // kToUtf8: the forms of the source's bytes
  Utf16Units utf16Units;                  // kToUtf16: the units of the source's bytes
  CodeBytes destinationBytes;             // kFromUtf8...: the destination's bytes (850's for 437)
  std::string converted, expanded, devoiced, spelled;  // reused line after line
};

// The tables are 77 bytes each (built in, or read from a table file); for
// 1208 and 1200 none is used, nor the destination table for 437. A source in
// 1200 is given as the line reader reads it: in UTF-8.
LineConverter BuildConverter(CodeNumber source, CodeNumber destination,
                             std::string_view sourceTable, std::string_view destinationTable);

// The converted line: the line itself when nothing changes, else a view of
// one of the converter's buffers, valid until the next call.
std::string_view ConvertLine(LineConverter& converter, std::string_view line);

// Whether ConvertLine gives each line as MapBytes does (unless MapGrows):
// the kinds that go byte for byte into an 8-bit code.
constexpr bool MapsBytes(const LineConverter& converter) {
  return converter.kind == ConversionKind::kUnchanged || converter.kind == ConversionKind::kByteMap;
}

// Whether the lines come out in UTF-16: their line ends, CR LF run through,
// are units.
constexpr bool IntoUtf16(const LineConverter& converter) {
  return converter.kind == ConversionKind::kToUtf16 || converter.kind == ConversionKind::kUtf8ToUtf16;
}

// Whether the bytes hold a "…" that the map writes as "...", which MapBytes
// cannot.
bool MapGrows(const LineConverter& converter, std::string_view bytes);

// The bytes through the byte map, put at `out` (as many), the "?" among them
// that stand for what the destination lacks counted: what ConvertLine gives
// for a destination other than 437, where neither code is 1208 or 1200 and MapGrows
// does not hold.
void MapBytes(LineConverter& converter, std::string_view bytes, char* out);

// The longest line converted into a destination code that can be written:
// 32766 bytes in an 8-bit code, 32767 spelled in 437, none for 1208 and 1200.
std::size_t LongestConvertedLine(CodeNumber destination);

}  // namespace kaldo
