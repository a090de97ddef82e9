// Converting one line from the source code into the destination code.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "convert/code_tables.h"

namespace kaldo {

// Built once per run from the two tables; converts every line after that.
struct LineConverter {
  bool unchanged = false;                 // equal code numbers
  bool latin = false;                     // destination 437: map into 850, then spell
  // A run of lines with their CR LF converts as its lines one by one: the
  // map goes byte by byte, keeps every byte below 20h and sends no other
  // byte there.
  bool convertsRuns = false;
  std::array<unsigned char, 256> map{};   // byte -> byte, lowest table position wins
  // Some byte below 80h does not map to itself; else the vector map looks
  // up only the bytes from 80h on.
  bool lowHalfChanges = false;
  std::string converted, devoiced, spelled;  // reused line after line
};

// The tables are 77 bytes each (built in, or read from a table file). For
// destination 437 the destination table is not used.
LineConverter BuildConverter(CodeNumber source, CodeNumber destination,
                             std::string_view sourceTable, std::string_view destinationTable);

// The converted line: the line itself when nothing changes, else a view of
// one of the converter's buffers, valid until the next call.
std::string_view ConvertLine(LineConverter& converter, std::string_view line);

// The bytes through the byte map, put at `out` (as many): what ConvertLine
// gives for a destination other than 437.
void MapBytes(const LineConverter& converter, std::string_view bytes, char* out);

}  // namespace kaldo
