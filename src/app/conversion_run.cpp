#include "app/conversion_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/help_texts.h"
#include "app/line_count.h"
#include "app/program_end.h"
#include "base/ending.h"
#include "base/errors.h"
#include "base/scan/byte_map.h"
#include "base/scan/byte_scan.h"
#include "base/signals.h"
#include "convert/line_conversion.h"
#include "convert/table_file.h"
#include "convert/utf8.h"
#include "guess/guesser.h"
#include "guess/line_guesser.h"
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

// Lines with their CR LF (or LF) into the destination: into its block where
// they are, through the byte map (`mapped`) or as they are (converted
// already), with the destination's line ends; a device taking them line by
// line.
void WriteConverted(LineConverter& converter, std::string_view lines, bool mapped) {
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
    FillBlockSpace(2, size);
    lines.remove_prefix(size);
    if (lines.empty()) return;
    space = BlockSpace(2);
  }
}

// Whole lines with their CR LF (or LF) into UTF-8, the forms put straight
// into the destination's blocks, up to the end of each space a block gives
// (a form cut there is finished in the next space: of the next block, or of
// the same where the destination dropped the CRs; a run ends with an LF, so
// no form is cut at its end). The count goes as in ConvertRun: before the
// bytes are put in, it reaches the line that goes on past the space's end
// (the run's last line when the space takes the rest).
void ConvertRunIntoBlocks(const Utf8Forms& forms, PlainLines lines, LineCount& count) {
  std::string_view rest = lines.bytes;
  std::size_t shown = 0, ended = 0;  // the lines of the run counted, and those put whole
  std::string_view cutForm;          // the bytes of a cut form still to be put
  while (!rest.empty()) {
    const std::span<char> space = BlockSpace(2);
    // Where CRs were dropped, the block may have less room than the cut form.
    std::size_t put = std::min(cutForm.size(), space.size());
    if (put > 0) std::memcpy(space.data(), cutForm.data(), put);
    cutForm.remove_prefix(put);
    const Utf8Run run = PutUtf8Forms(forms, rest, space.data() + put, space.size() - put);
    put += run.written;
    // The lines put whole, counted on the shorter side; after the run's last
    // line they are not needed.
    const std::string_view done = rest.substr(0, run.read);
    rest.remove_prefix(run.read);
    if (!rest.empty())
      ended = done.size() <= rest.size() ? ended + CountByte(done, kLF) : lines.count - CountByte(rest, kLF);
    if (put < space.size() && !rest.empty()) {
      // The next form does not fit: as much of it as does.
      const std::array<char, 4>& form = forms.forms[static_cast<unsigned char>(rest[0])];
      const std::size_t fits = space.size() - put;
      std::memcpy(space.data() + put, form.data(), fits);
      cutForm = std::string_view(form.data() + fits, static_cast<std::size_t>(form[3]) - fits);
      put = space.size();
      rest.remove_prefix(1);
    }
    const std::size_t reached = rest.empty() ? lines.count : ended + 1;
    ShowCounts(count, reached - shown);
    shown = reached;
    FillBlockSpace(2, put);
  }
}

// Where the LF unit (0A 00) of UTF-16 text stands from `from` on, a unit's
// place (Њ is 0A 04).
std::size_t LineFeedUnit(std::string_view units, std::size_t from) {
  std::size_t at = units.find(kLF, from);
  while (at != std::string_view::npos && (at % 2 != 0 || units[at + 1] != '\0')) at = units.find(kLF, at + 1);
  return at;
}

// The lines of a converted run, and their bytes, up to the first that is
// longer than `longest`: a run that grew ("…" written as "...") may hold one.
struct FittingLines {
  std::size_t lines, bytes;
};
FittingLines LinesThatFit(std::string_view converted, std::size_t lines, std::size_t longest) {
  std::size_t start = 0;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t lineFeed = converted.find(kLF, start);
    const bool carriageReturn = lineFeed > start && converted[lineFeed - 1] == kCR;
    if (lineFeed - start - (carriageReturn ? 1 : 0) > longest) return {line, start};
    start = lineFeed + 1;
  }
  return {lines, converted.size()};
}

// Whole lines with their CR LF (or LF), converted as one run. The count goes
// up and is shown line by line as ever, before the line that makes the
// destination write its block: a failing write follows the count of its own
// line. (The map keeps every line end where it stands, and so does a
// conversion into or out of UTF-8, which is made for the whole run first;
// into UTF-16 the line ends become units. Written with LF ends, a line loses
// the CR before its LF: the count of bytes that fill the block may count a
// CR a line too many, and then the next part goes on with the block.) A line
// that grew too long is error 5 after the lines before it, as line by line.
// Into UTF-8 the forms go straight into the blocks.
void ConvertRun(LineConverter& converter, PlainLines lines, std::size_t longest, LineCount& count) {
  if (converter.kind == ConversionKind::kToUtf8 && WriteRoom(2) > 0) {
    ConvertRunIntoBlocks(converter.utf8Forms, lines, count);
    return;
  }
  const bool mapped = MapsBytes(converter) && !MapGrows(converter, lines.bytes), units = IntoUtf16(converter);
  std::string_view rest = mapped ? lines.bytes : ConvertLine(converter, lines.bytes);
  const bool grew = rest.size() > lines.bytes.size() && rest.size() > longest;
  const FittingLines fitting = grew ? LinesThatFit(rest, lines.count, longest) : FittingLines{lines.count, 0};
  if (fitting.lines < lines.count) rest = rest.substr(0, fitting.bytes);
  std::size_t left = fitting.lines;
  while (left > 0) {
    std::string_view part = rest;
    std::size_t taken = left;
    const std::size_t room = WriteRoom(2);
    if (room < rest.size()) {
      // Up to the line end of the line that fills the block: for bytes found
      // by one search, its lines counted on the shorter side; for UTF-16,
      // whose LF unit a byte search cannot tell from a unit's 0Ah, line by line.
      std::size_t end = 0;
      if (units) {
        std::size_t written = 0;
        for (taken = 0; taken < left && written <= room; ++taken) {
          const std::size_t lineEnd = LineFeedUnit(rest, end) + 2;
          written += lineEnd - end;
          end = lineEnd;
        }
      } else {
        end = rest.find(kLF, room) + 1;
        taken = 2 * end <= rest.size() ? CountByte(rest.substr(0, end), kLF)
                                       : left - CountByte(rest.substr(end), kLF);
      }
      part = rest.substr(0, end);
    }
    ShowCounts(count, taken);
    WriteConverted(converter, part, mapped);
    rest.remove_prefix(part.size());
    left -= taken;
  }
  if (fitting.lines < lines.count) {
    CountUp(count);
    FatalError(5);
  }
}

// A file's name in the lines for scripts: "-" for a standard stream.
std::string_view NameForScripts(std::string_view name, bool standard) { return standard ? "-" : name; }

// --strict: the first "?" written for what the destination lacks is "Illegal
// function call", with the source line and what it lacked.
[[noreturn]] void RefuseMissing(const ConversionRequest& request, const MissingCharacters& missing,
                                std::uint64_t line) {
  char lacked[16];
  if (missing.first == kNoMeaning)
    std::snprintf(lacked, sizeof lacked, "byte %02Xh", unsigned{missing.firstByte});
  else
    std::snprintf(lacked, sizeof lacked, "U+%04X", static_cast<unsigned>(missing.first));
  const std::string named = std::string(NameForScripts(request.sourceName, request.sourceIsStandard)) + " (line " +
                            std::to_string(line) + ": " + lacked + " not in " +
                            std::string(LabelFor(request.destinationCode)) + ")";
  const NamedInReports inReports(named);
  FatalError(5);
}

// The "?" written for what the destination lacks, told in one line.
void TellMissing(const ConversionRequest& request, const MissingCharacters& missing) {
  if (missing.count == 0) return;
  TellStandardError(std::to_string(missing.count) + (missing.count == 1 ? " character" : " characters") +
                    " not in " + std::string(LabelFor(request.destinationCode)) + " written as \"?\": " +
                    std::string(NameForScripts(request.destinationName, request.destinationIsStandard)));
}

// How the run's lines end: as --lf or --crlf say, else as the source's first
// block shows.
LineRule LineRuleFor(LineEnds asked) {
  if (asked == LineEnds::LineFeed) return LineRule::kLineFeed;
  if (asked == LineEnds::CarriageReturnLineFeed) return LineRule::kLineFeedReadOnly;
  return LineRule::kFromFirstBlock;
}

// Opens the source on channel 1 with its line ends.
void OpenSource(const ConversionRequest& request) {
  if (request.sourceIsStandard)
    OpenStandardInput(1);
  else
    OpenForReading(request.sourceName, 1);
  ReadLinesBy(1, LineRuleFor(request.lineEnds));
}

// The source as given, "-" for standard input.
std::string_view SourceName(const ConversionRequest& request) {
  return request.sourceIsStandard ? std::string_view("-") : std::string_view(request.sourceName);
}

// The code of a source whose sample holds no Cyrillic text: UTF-8 when it is
// well-formed UTF-8 (ASCII too; `cut` where its last character may be cut);
// else the code is refused.
CodeNumber CodeWithoutCyrillic(std::string_view sample, bool cut) {
  if (IsWellFormedUtf8(sample, cut)) return kUtf8Code;
  constexpr std::string_view kRefused = "ILLEGAL SOURCE CODEPAGE ( ? )";
  Bell();
  PrintText(kRefused, true);
  TellStandardError(kRefused);
  EndProgram(kExitRefused);
}

// The code of the open source, told from its first bytes, which are read
// ahead and converted all the same; an unsure guess takes the better code
// and says so on standard error. A source without Cyrillic text is UTF-8
// when it is well-formed UTF-8 (ASCII too); else its code is refused.
// A named regular source is sampled over its whole length besides.
CodeNumber GuessSourceCode(const ConversionRequest& request) {
  const std::string_view start = ReadAheadBytes(1, kSampleSize);
  const std::string sample =
      GuessedBytes(start, request.sourceIsStandard || start.size() < kSampleSize ? "" : SpreadPieces(request.sourceName));
  const CodeGuess guess = GuessCode(sample, request.guessCodes);
  if (guess.unsure) {
    TellStandardError("unsure of the code, took " + std::to_string(guess.code) + " (or " +
                      std::to_string(guess.other) + "): " + std::string(SourceName(request)));
  }
  if (guess.cyrillic) return guess.code;
  return CodeWithoutCyrillic(sample, start.size() == kSampleSize);
}

// "??": the code of the first run of lines in the source's first bytes,
// which are read ahead and converted all the same; without Cyrillic text
// there, as for "?".
CodeNumber GuessFirstRunCode(const ConversionRequest& request) {
  const std::string_view start = ReadAheadBytes(1, kSampleSize);
  GuessScratch scratch;
  const std::vector<LineRun> runs = GuessLineRuns(SplitLines(start), scratch, request.guessCodes);
  if (!runs.empty() && runs.front().cyrillic) return runs.front().code;
  return CodeWithoutCyrillic(start, start.size() == kSampleSize);
}

// Bytes of a source guessed as UTF-8 that are no well-formed UTF-8: the
// guess was wrong, and the run ends before it writes wrong text.
void CheckGuessedUtf8(const ConversionRequest& request, std::string_view bytes) {
  if (IsWellFormedUtf8(bytes, false)) return;
  const NamedInReports named(SourceName(request));
  FatalError(54);
}

// One line of a "??" source from the code of its run: converted, checked and
// written as line by line.
void ConvertGuessedLine(const ConversionRequest& request, LineConverter& converter, CodeNumber code,
                        std::string_view line, std::size_t longestConverted, LineCount& count) {
  CountUp(count);
  if (code == kUtf8Code) CheckGuessedUtf8(request, line);
  if (code != kUtf8Code && line.size() > kMaxLineLength) FatalError(5);
  const std::string_view converted = ConvertLine(converter, line);
  if (converted.size() > longestConverted) FatalError(5);
  if (request.strict && converter.missing.count > 0) RefuseMissing(request, converter.missing, count.lines);
  ShowCount(count);
  WriteLine(2, converted);
}

// The lines of a "??" source, line by line, each from the code of its run.
// The runs are told in windows: the lines read on up to half of kSampleSize
// bytes more; the last run of a window, where it is not the only one nor
// most of the window, is told again with the next, the code of the run
// before it given. The "?" written for what the destination lacks, of every
// code, in all.
MissingCharacters ConvertLineRuns(const ConversionRequest& request, CodeNumber first, LineCount& count) {
  GuessScratch scratch;
  std::vector<std::pair<CodeNumber, LineConverter>> converters;
  const auto converterFor = [&](CodeNumber code) -> LineConverter& {
    for (auto& [known, converter] : converters)
      if (known == code) return converter;
    ConversionRequest fromCode = request;
    fromCode.sourceCode = code;
    return converters.emplace_back(code, PrepareConversion(fromCode)).second;
  };
  const std::size_t longestConverted = LongestConvertedLine(request.destinationCode);
  std::vector<std::string> window;
  CodeNumber before = first;
  while (!window.empty() || !AtEnd(1)) {
    for (std::size_t read = 0; read < kSampleSize / 2 && !AtEnd(1);) {
      EndIfSignalled();
      read += window.emplace_back(ReadLine(1)).size() + 1;
    }
    const std::vector<std::string_view> lines(window.begin(), window.end());
    const std::vector<LineRun> runs = GuessLineRuns(lines, scratch, request.guessCodes, before);
    std::size_t windowBytes = 0, lastBytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      windowBytes += lines[i].size() + 1;
      if (i >= lines.size() - runs.back().lines) lastBytes += lines[i].size() + 1;
    }
    const bool keepLast = !AtEnd(1) && runs.size() > 1 && 2 * lastBytes < windowBytes;
    std::size_t at = 0;
    for (std::size_t r = 0; r + (keepLast ? 1 : 0) < runs.size(); ++r) {
      LineConverter& converter = converterFor(runs[r].code);
      for (const std::size_t end = at + runs[r].lines; at < end; ++at)
        ConvertGuessedLine(request, converter, runs[r].code, lines[at], longestConverted, count);
      before = runs[r].code;
    }
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(at));
  }
  MissingCharacters missing;
  for (const auto& [code, converter] : converters) missing.count += converter.missing.count;
  return missing;
}

}  // namespace

void Convert(ConversionRequest request) {
  if (request.guessSource || request.guessLines) {
    OpenSource(request);
    request.sourceCode = request.guessLines ? GuessFirstRunCode(request) : GuessSourceCode(request);
  }
  const bool checkUtf8 = request.guessSource && request.sourceCode == kUtf8Code;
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

  if (!request.guessSource && !request.guessLines) OpenSource(request);
  const CodeForm sourceForm = FormOf(request.sourceCode);
  // UTF-16 is read as UTF-8, its lines' limit counted in units.
  if (sourceForm == CodeForm::kUtf16) ReadAsUtf16(1);
  if (sourceForm == CodeForm::kUtf8 || sourceForm == CodeForm::kUtf16 || request.guessLines)
    AllowLinesUpTo(1, kLongestUtf8Line);
  if (request.destinationIsStandard)
    OpenStandardOutput(2);
  else
    OpenForWriting(request.destinationName, 2);
  if (FormOf(request.destinationCode) == CodeForm::kUtf16) EndLinesAsUtf16(2);
  // Before the source is read: its first block may decide the line ends.
  WriteLinesBy(2, LineRuleFor(request.lineEnds));
  // Into UTF-8 the lines are copied unchanged, a byte order mark included.
  if (sourceForm == CodeForm::kUtf8 && FormOf(request.destinationCode) != CodeForm::kUtf8) SkipByteOrderMark(1);

  const std::size_t longestConverted = LongestConvertedLine(request.destinationCode);
  LineCount count;
  LineConverter converter;
  if (request.guessLines) converter.missing = ConvertLineRuns(request, request.sourceCode, count);
  bool prepared = false;
  while (!AtEnd(1)) {
    EndIfSignalled();
    const PlainLines lines = prepared && converter.convertsRuns ? ReadPlainLines(1) : PlainLines();
    if (lines.count > 0) {
      if (checkUtf8) CheckGuessedUtf8(request, lines.bytes);
      ConvertRun(converter, lines, longestConverted, count);
      continue;
    }
    CountUp(count);
    const std::string_view line = ReadLine(1);
    if (!prepared) {
      converter = PrepareConversion(request);
      // One line at a time, so that the first "?" is told with its line.
      if (request.strict) converter.convertsRuns = false;
      prepared = true;
    }
    if (checkUtf8) CheckGuessedUtf8(request, line);
    const std::string_view converted = ConvertLine(converter, line);
    if (converted.size() > longestConverted) FatalError(5);
    if (request.strict && converter.missing.count > 0) RefuseMissing(request, converter.missing, count.lines);
    ShowCount(count);
    WriteLine(2, converted);
  }
  CloseChannel(2);
  CloseAll();
  EndIfFailed(MoveCursor(20, 1));
  PrintText("DONE.", true);
  TellMissing(request, converter.missing);
  EndProgram();
}

}  // namespace kaldo
