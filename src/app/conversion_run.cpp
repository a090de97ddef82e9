#include "app/conversion_run.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/help_texts.h"
#include "app/line_count.h"
#include "app/program_end.h"
#include "base/ending.h"
#include "base/signals.h"
#include "convert/line_conversion.h"
#include "convert/table_file.h"
#include "convert/utf8.h"
#include "guess/guesser.h"
#include "io/file_channels.h"
#include "io/sample_reader.h"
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
  // None for 437, which is spelled from 850 (the converter takes its table)
  // and for 1208.
  const std::string destinationTable = TableOf(request.destinationCode, request.destinationTableName);
  return BuildConverter(request.sourceCode, request.destinationCode, sourceTable, destinationTable);
}

// Drops the CRs of bytes of a run written with LF ends (each stands just
// before its line's LF); how many bytes are left.
std::size_t DropCarriageReturns(char* bytes, std::size_t size) {
  char* const end = bytes + size;
  char* to = static_cast<char*>(std::memchr(bytes, kCR, size));
  if (to == nullptr) return size;
  for (const char* from = to + 1; from < end;) {
    const void* const found = std::memchr(from, kCR, static_cast<std::size_t>(end - from));
    const char* const next = found == nullptr ? end : static_cast<const char*>(found);
    std::memmove(to, from, static_cast<std::size_t>(next - from));
    to += next - from;
    from = next + 1;
  }
  return static_cast<std::size_t>(to - bytes);
}

// Lines with their CR LF (or LF) into the destination: into its block where
// they are, through the byte map (`mapped`) or as they are (converted
// already), each ended by LF alone when `lineFeedEnds`; a device taking them
// line by line.
void WriteConverted(LineConverter& converter, std::string_view lines, bool mapped, bool lineFeedEnds) {
  std::span<char> space = BlockSpace(2);
  if (space.empty()) {
    WriteLines(2, mapped ? ConvertLine(converter, lines) : lines);
    return;
  }
  for (;;) {
    const std::size_t size = std::min(space.size(), lines.size());
    if (mapped)
      MapBytes(converter, lines.substr(0, size), space.data());
    else
      std::memcpy(space.data(), lines.data(), size);
    FillBlockSpace(2, lineFeedEnds ? DropCarriageReturns(space.data(), size) : size);
    lines.remove_prefix(size);
    if (lines.empty()) return;
    space = BlockSpace(2);
  }
}

// Where the LF unit (0A 00) of UTF-16 text stands from `from` on, a unit's
// place (Њ is 0A 04).
std::size_t LineFeedUnit(std::string_view units, std::size_t from) {
  std::size_t at = units.find(kLF, from);
  while (at != std::string_view::npos && (at % 2 != 0 || units[at + 1] != '\0')) at = units.find(kLF, at + 1);
  return at;
}

// Whole lines with their CR LF (or LF), converted as one run. The count goes
// up and is shown line by line as ever, before the line that makes the
// destination write its block: a failing write follows the count of its own
// line. (The map keeps every line end where it stands, and so does a
// conversion into or out of UTF-8, which is made for the whole run first;
// written with LF ends, a line loses the CR before its LF.)
void ConvertRun(LineConverter& converter, PlainLines lines, bool lineFeedEnds, LineCount& count) {
  const bool mapped = MapsBytes(converter), units = IntoUtf16(converter);
  std::string_view rest = mapped ? lines.bytes : ConvertLine(converter, lines.bytes);
  std::size_t left = lines.count;
  while (left > 0) {
    std::string_view part = rest;
    std::size_t taken = left;
    const std::size_t room = WriteRoom(2);
    if (room < rest.size()) {
      // Up to the line end of the line that fills the block.
      std::size_t end = 0, written = 0;
      for (taken = 0; taken < left && written <= room; ++taken) {
        const std::size_t lineFeed = units ? LineFeedUnit(rest, end) : rest.find(kLF, end);
        const std::size_t lineEnd = lineFeed + (units ? 2 : 1);
        written += lineEnd - end;
        if (lineFeedEnds && lineFeed > 0 && rest[lineFeed - 1] == kCR) --written;
        end = lineEnd;
      }
      part = rest.substr(0, end);
    }
    ShowCounts(count, taken);
    WriteConverted(converter, part, mapped, lineFeedEnds);
    rest.remove_prefix(part.size());
    left -= taken;
  }
}

// Opens the source on channel 1 with its line ends.
void OpenSource(const ConversionRequest& request) {
  if (request.sourceIsStandard)
    OpenStandardInput(1);
  else
    OpenForReading(request.sourceName, 1);
  if (request.lineEnds != LineEnds::Unchanged) EndLinesAtLineFeeds(1, request.lineEnds == LineEnds::LineFeed);
}

// The code of the open source, told from its first bytes, which are read
// ahead and converted all the same. A source without Cyrillic text is UTF-8
// when it is well-formed UTF-8 (ASCII too); else its code is refused.
CodeNumber GuessSourceCode() {
  const std::string_view sample = ReadAheadBytes(1, kSampleSize);
  const CodeGuess guess = GuessCode(sample);
  if (guess.cyrillic) return guess.code;
  if (IsWellFormedUtf8(sample, sample.size() == kSampleSize)) return kUtf8Code;
  constexpr std::string_view kRefused = "ILLEGAL SOURCE CODEPAGE ( ? )";
  Bell();
  PrintText(kRefused, true);
  TellStandardError(kRefused);
  EndProgram(kExitRefused);
}

}  // namespace

void Convert(ConversionRequest request) {
  if (request.guessSource) {
    OpenSource(request);
    request.sourceCode = GuessSourceCode();
  }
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

  if (!request.guessSource) OpenSource(request);
  const bool lineFeedEnds = request.lineEnds == LineEnds::LineFeed;
  const CodeForm sourceForm = FormOf(request.sourceCode);
  // UTF-16 is read as UTF-8, its lines' limit counted in units.
  if (sourceForm == CodeForm::kUtf16) ReadAsUtf16(1);
  if (sourceForm == CodeForm::kUtf8 || sourceForm == CodeForm::kUtf16) AllowLinesUpTo(1, kLongestUtf8Line);
  // Into UTF-8 the lines are copied unchanged, a byte order mark included.
  if (sourceForm == CodeForm::kUtf8 && request.destinationCode != kUtf8Code) SkipByteOrderMark(1);
  if (request.destinationIsStandard)
    OpenStandardOutput(2);
  else
    OpenForWriting(request.destinationName, 2);
  if (FormOf(request.destinationCode) == CodeForm::kUtf16) EndLinesAsUtf16(2);
  if (lineFeedEnds) EndLinesWithLineFeed(2);

  const std::size_t longestConverted = LongestConvertedLine(request.destinationCode);
  LineCount count;
  LineConverter converter;
  bool prepared = false;
  while (!AtEnd(1)) {
    EndIfSignalled();
    // Runs into UTF-16 keep their CR LF units: with LF ends lines go one by one.
    const bool runs = prepared && converter.convertsRuns && !(lineFeedEnds && IntoUtf16(converter));
    const PlainLines lines = runs ? ReadPlainLines(1) : PlainLines();
    if (lines.count > 0) {
      ConvertRun(converter, lines, lineFeedEnds, count);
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
  EndIfFailed(MoveCursor(20, 1));
  PrintText("DONE.", true);
  EndProgram();
}

}  // namespace kaldo
