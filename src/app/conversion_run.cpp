#include "app/conversion_run.h"

#include <algorithm>
#include <string>

#include "app/help_texts.h"
#include "app/line_count.h"
#include "base/ending.h"
#include "base/signals.h"
#include "convert/line_conversion.h"
#include "convert/table_file.h"
#include "io/file_channels.h"
#include "ui/console.h"

namespace kaldo {
namespace {

// The first 76 bytes of a table file, read one by one on channel 3, which is
// closed again. Every failure is reported at the caller's place.
std::string ReadTableFile(std::string_view name, const Site& site = Site::current()) {
  OpenForReading(name, 3, site);
  std::string bytes;
  for (std::size_t i = 0; i < kTableFileLength; ++i) bytes.push_back(static_cast<char>(ReadByte(3, site)));
  CloseChannel(3, site);
  return bytes;
}

std::string TableOf(CodeNumber code, std::string_view tableName) {
  if (code == kTableFileCode) return TableFromFile(ReadTableFile(tableName));
  return std::string(TableFor(code));
}

// Reads the table files (source side first) and builds the byte map; done
// when the first line is converted, so a source without lines opens none.
LineConverter PrepareConversion(const ConversionRequest& request) {
  const std::string sourceTable = TableOf(request.sourceCode, request.sourceTableName);
  const std::string destinationTable =
      request.destinationCode == kLatinCode ? std::string()
                                            : TableOf(request.destinationCode, request.destinationTableName);
  return BuildConverter(request.sourceCode, request.destinationCode, sourceTable, destinationTable);
}

// Lines with their CR LF, converted into the destination: into its block
// where they are, a device taking them line by line.
void WriteConverted(LineConverter& converter, std::string_view lines) {
  std::span<char> space = BlockSpace(2);
  if (space.empty()) {
    WriteLines(2, ConvertLine(converter, lines));
    return;
  }
  for (;;) {
    const std::size_t size = std::min(space.size(), lines.size());
    MapBytes(converter, lines.substr(0, size), space.data());
    FillBlockSpace(2, size);
    lines.remove_prefix(size);
    if (lines.empty()) return;
    space = BlockSpace(2);
  }
}

// Whole lines with their CR LF, converted as one run. The count goes up and
// is shown line by line as ever, before the line that makes the destination
// write its block: a failing write follows the count of its own line. (The
// map keeps every line end where it stands.)
void ConvertRun(LineConverter& converter, PlainLines lines, LineCount& count) {
  std::string_view rest = lines.bytes;
  std::size_t left = lines.count;
  while (left > 0) {
    std::string_view part = rest;
    std::size_t taken = left;
    const std::size_t room = WriteRoom(2);
    if (room < rest.size()) {
      // Up to the line end of the line that fills the block.
      std::size_t end = 0;
      for (taken = 0; end <= room; ++taken) end = rest.find('\n', end) + 1;
      part = rest.substr(0, end);
    }
    ShowCounts(count, taken);
    WriteConverted(converter, part);
    rest.remove_prefix(part.size());
    left -= taken;
  }
}

}  // namespace

void Convert(const ConversionRequest& request) {
  ShowBanner();
  PrintText("CONVERTING FILE ", false);
  PrintText(request.sourceShown, false);
  PrintText(" IN CODEPAGE", false);
  PrintNumber(request.sourceCode, true);
  PrintText("TO FILE ", false);
  PrintText(request.destinationShown, false);
  PrintText(" IN CODEPAGE", false);
  PrintNumber(request.destinationCode, false);
  PrintText("...", true);

  OpenForReading(request.sourceName, 1);
  if (request.sourceCode == kUtf8Code) {
    AllowLinesUpTo(1, kLongestUtf8Line);
    SkipByteOrderMark(1);
  }
  OpenForWriting(request.destinationName, 2);

  const std::size_t longestConverted = LongestConvertedLine(request.destinationCode);
  LineCount count;
  LineConverter converter;
  bool prepared = false;
  while (!AtEnd(1)) {
    EndIfSignalled();
    const PlainLines lines = prepared && converter.convertsRuns ? ReadPlainLines(1) : PlainLines();
    if (lines.count > 0) {
      ConvertRun(converter, lines, count);
      continue;
    }
    CountUp(count);
    const std::string_view line = ReadLine(1);
    if (!prepared) {
      converter = PrepareConversion(request);
      prepared = true;
    }
    const std::string_view converted = ConvertLine(converter, line);
    if (converted.size() > longestConverted) FatalError(5);
    ShowCount(count);
    WriteLine(2, converted);
  }
  CloseChannel(2);
  CloseAll();
  MoveCursor(20, 1);
  PrintText("DONE.", true);
  EndProgram();
}

}  // namespace kaldo
