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

// The first 76 bytes of a table file, read one by one on its channel, which
// is closed again. Every failure is reported at the caller's place.
Checked<std::string> ReadTableFile(std::string_view name, FileChannel& table, const Site& site = Site::current()) {
  Checked<std::string> read{{}, OpenForReading(table, name, site)};
  for (std::size_t i = 0; i < kTableFileLength && read.failure.number == 0; ++i) {
    const Checked<unsigned char> byte = ReadByte(table, site);
    read.failure = byte.failure;
    read.value.push_back(static_cast<char>(byte.value));
  }
  if (read.failure.number == 0) read.failure = CloseChannel(table, site);
  return read;
}

Checked<std::string> TableOf(CodeNumber code, std::string_view tableName, FileChannel& table) {
  if (code != kTableFileCode) return {std::string(TableFor(code)), {}};
  Checked<std::string> read = ReadTableFile(tableName, table);
  if (read.failure.number == 0) read.value = TableFromFile(read.value);
  return read;
}

// Reads the table files (source side first) and builds the byte map; done
// when the first line is converted, so a source without lines opens none.
Checked<LineConverter> PrepareConversion(const ConversionRequest& request, FileChannel& table) {
  Checked<std::string> sourceTable = TableOf(request.sourceCode, request.sourceTableName, table);
  if (sourceTable.failure.number != 0) return {{}, std::move(sourceTable.failure)};
  // None for 437, which is spelled from 850 (the converter takes its table)
  // and for 1208.
  Checked<std::string> destinationTable = TableOf(request.destinationCode, request.destinationTableName, table);
  if (destinationTable.failure.number != 0) return {{}, std::move(destinationTable.failure)};
  return {BuildConverter(request.sourceCode, request.destinationCode, sourceTable.value, destinationTable.value), {}};
}

// The count of `lines` more lines, shown line by line where the run is shown.
void ShowLines(LineCount& count, std::size_t lines, bool shown) {
  if (shown)
    ShowCounts(count, lines);
  else
    count.lines += lines;
}

// The same, held back while the destination's last handed block may still
// fail.
void CountLines(LineCount& count, std::size_t lines, bool shown) {
  if (count.defers)
    count.pending += lines;
  else
    ShowLines(count, lines, shown);
}

// Where the destination hands its blocks to a thread: waits for the block
// handed last, then shows the count held back. The failure of its write is
// the run's, at the count of its own line.
Failure Settle(LineCount& count, bool shown, FileChannel& destination) {
  if (!count.defers) return {};
  if (Failure failure = SettleWrites(destination); failure.number != 0) {
    count.pending = 0;
    return failure;
  }
  ShowLines(count, std::exchange(count.pending, 0), shown);
  return {};
}

// The space of the destination's block (BlockSpace, at the place of the
// call); a full one goes out first, after the count of the lines in it.
Checked<std::span<char>> NextSpace(LineCount& count, bool shown, FileChannel& destination,
                                   const Site& site = Site::current()) {
  if (count.defers && WriteRoom(destination).value == 0)
    if (Failure failure = Settle(count, shown, destination); failure.number != 0) return {{}, std::move(failure)};
  return BlockSpace(destination, site);
}

// Lines with their CR LF (or LF) into the destination: into its block where
// they are, through the byte map (`mapped`) or as they are (converted
// already), with the destination's line ends; a device taking them line by
// line.
Failure WriteConverted(LineConverter& converter, std::string_view lines, bool mapped, LineCount& count, bool shown,
                       FileChannel& destination) {
  Checked<std::span<char>> space = NextSpace(count, shown, destination);
  if (space.failure.number != 0) return space.failure;
  if (space.value.empty()) return WriteLines(destination, mapped ? ConvertLine(converter, lines) : lines);
  for (;;) {
    const std::size_t size = std::min(space.value.size(), lines.size());
    if (mapped)
      MapBytes(converter, lines.substr(0, size), space.value.data());
    else
      std::memcpy(space.value.data(), lines.data(), size);
    if (Failure failure = FillBlockSpace(destination, size); failure.number != 0) return failure;
    lines.remove_prefix(size);
    if (lines.empty()) return {};
    space = NextSpace(count, shown, destination);
    if (space.failure.number != 0) return space.failure;
  }
}

// Whole lines with their CR LF (or LF) into UTF-8, the forms put straight
// into the destination's blocks, up to the end of each space a block gives
// (a form cut there is finished in the next space: of the next block, or of
// the same where the destination dropped the CRs; a run ends with an LF, so
// no form is cut at its end). The count goes as in ConvertRun: before the
// bytes are put in, it reaches the line that goes on past the space's end
// (the run's last line when the space takes the rest).
Failure ConvertRunIntoBlocks(const Utf8Forms& forms, PlainLines lines, LineCount& count, bool showsCount,
                             FileChannel& destination) {
  std::string_view rest = lines.bytes;
  std::size_t shown = 0, ended = 0;  // the lines of the run counted, and those put whole
  std::string_view cutForm;          // the bytes of a cut form still to be put
  while (!rest.empty()) {
    const Checked<std::span<char>> given = NextSpace(count, showsCount, destination);
    if (given.failure.number != 0) return given.failure;
    const std::span<char> space = given.value;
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
    CountLines(count, reached - shown, showsCount);
    shown = reached;
    if (Failure failure = FillBlockSpace(destination, put); failure.number != 0) return failure;
  }
  return {};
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
Failure ConvertRun(LineConverter& converter, PlainLines lines, std::size_t longest, LineCount& count, bool shown,
                   FileChannel& destination) {
  const Checked<std::size_t> firstRoom = WriteRoom(destination);
  if (firstRoom.failure.number != 0) return firstRoom.failure;
  if (converter.kind == ConversionKind::kToUtf8 && firstRoom.value > 0)
    return ConvertRunIntoBlocks(converter.utf8Forms, lines, count, shown, destination);
  const bool mapped = MapsBytes(converter) && !MapGrows(converter, lines.bytes), units = IntoUtf16(converter);
  std::string_view rest = mapped ? lines.bytes : ConvertLine(converter, lines.bytes);
  const bool grew = rest.size() > lines.bytes.size() && rest.size() > longest;
  const FittingLines fitting = grew ? LinesThatFit(rest, lines.count, longest) : FittingLines{lines.count, 0};
  if (fitting.lines < lines.count) rest = rest.substr(0, fitting.bytes);
  std::size_t left = fitting.lines;
  while (left > 0) {
    std::string_view part = rest;
    std::size_t taken = left;
    const Checked<std::size_t> room = WriteRoom(destination);
    if (room.failure.number != 0) return room.failure;
    if (room.value < rest.size()) {
      // Up to the line end of the line that fills the block: for bytes found
      // by one search, its lines counted on the shorter side; for UTF-16,
      // whose LF unit a byte search cannot tell from a unit's 0Ah, line by line.
      std::size_t end = 0;
      if (units) {
        std::size_t written = 0;
        for (taken = 0; taken < left && written <= room.value; ++taken) {
          const std::size_t lineEnd = LineFeedUnit(rest, end) + 2;
          written += lineEnd - end;
          end = lineEnd;
        }
      } else {
        end = rest.find(kLF, room.value) + 1;
        taken = 2 * end <= rest.size() ? CountByte(rest.substr(0, end), kLF)
                                       : left - CountByte(rest.substr(end), kLF);
      }
      part = rest.substr(0, end);
    }
    CountLines(count, taken, shown);
    if (Failure failure = WriteConverted(converter, part, mapped, count, shown, destination); failure.number != 0)
      return failure;
    rest.remove_prefix(part.size());
    left -= taken;
  }
  if (fitting.lines < lines.count) {
    if (Failure failure = Settle(count, shown, destination); failure.number != 0) return failure;
    CountUp(count);
    return {5, Site::current()};
  }
  return {};
}

// A file's name in the lines for scripts: "-" for a standard stream.
std::string_view NameForScripts(std::string_view name, bool standard) { return standard ? "-" : name; }

// --strict: the first "?" written for what the destination lacks is "Illegal
// function call", with the source line and what it lacked.
Failure RefuseMissing(const ConversionRequest& request, const MissingCharacters& missing, std::uint64_t line) {
  char lacked[16];
  if (missing.first == kNoMeaning)
    std::snprintf(lacked, sizeof lacked, "byte %02Xh", unsigned{missing.firstByte});
  else
    std::snprintf(lacked, sizeof lacked, "U+%04X", static_cast<unsigned>(missing.first));
  std::string named = std::string(NameForScripts(request.sourceName, request.sourceIsStandard)) + " (line " +
                      std::to_string(line) + ": " + lacked + " not in " +
                      std::string(LabelFor(request.destinationCode)) + ")";
  return {5, Site::current(), std::move(named)};
}

// The "?" written for what the destination lacks, told in one line.
void TellMissing(const ConversionRequest& request, const MissingCharacters& missing) {
  if (missing.count == 0) return;
  TellStandardError(std::to_string(missing.count) + (missing.count == 1 ? " character" : " characters") +
                    " not in " + std::string(LabelFor(request.destinationCode)) + " written as \"?\": " +
                    std::string(NameForScripts(request.destinationName, request.destinationIsStandard)));
}

// How the run's lines end: as --lf or --crlf say, each as it was found, else
// as the source's first block shows.
LineRule LineRuleFor(LineEnds asked) {
  if (asked == LineEnds::LineFeed) return LineRule::kLineFeed;
  if (asked == LineEnds::CarriageReturnLineFeed) return LineRule::kLineFeedReadOnly;
  if (asked == LineEnds::AsFound) return LineRule::kAsFound;
  return LineRule::kFromFirstBlock;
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
CodeNumber GuessSourceCode(const ConversionRequest& request, FileChannel& source) {
  const Checked<std::string_view> start = ReadAheadBytes(source, kSampleSize);
  EndIfFailed(start.failure);
  const std::string sample = GuessedBytes(
      start.value, request.sourceIsStandard || start.value.size() < kSampleSize ? "" : SpreadPieces(request.sourceName));
  // A signal that cut the spread pieces short ends the run.
  EndIfSignalled();
  const CodeGuess guess = GuessCode(sample, request.guessCodes);
  if (guess.unsure) {
    TellStandardError("unsure of the code, took " + std::to_string(guess.code) + " (or " +
                      std::to_string(guess.other) +
                      "): " + std::string(NameForScripts(request.sourceName, request.sourceIsStandard)));
  }
  if (guess.cyrillic) return guess.code;
  return CodeWithoutCyrillic(sample, start.value.size() == kSampleSize);
}

// "??": the code of the first run of lines in the source's first bytes,
// which are read ahead and converted all the same; without Cyrillic text
// there, as for "?".
CodeNumber GuessFirstRunCode(const ConversionRequest& request, FileChannel& source) {
  const Checked<std::string_view> start = ReadAheadBytes(source, kSampleSize);
  EndIfFailed(start.failure);
  GuessScratch scratch;
  const std::vector<LineRun> runs = GuessLineRuns(SplitLines(start.value), scratch, request.guessCodes);
  if (!runs.empty() && runs.front().cyrillic) return runs.front().code;
  return CodeWithoutCyrillic(start.value, start.value.size() == kSampleSize);
}

// Bytes of a source guessed as UTF-8 that are no well-formed UTF-8: the
// guess was wrong, and the run ends before it writes wrong text (54).
Failure CheckGuessedUtf8(const ConversionRequest& request, std::string_view bytes) {
  if (IsWellFormedUtf8(bytes, false)) return {};
  return {54, Site::current(), std::string(NameForScripts(request.sourceName, request.sourceIsStandard))};
}

// The source (unless it is open) and the destination opened, the line ends of
// both set, and the destination fed from the source. A destination handle
// given is the destination channel's even when the source fails, so that it
// is closed with the channels.
Failure OpenRunChannels(const ConversionRequest& request, RunChannels& channels) {
  FileChannel& source = channels.source;
  FileChannel& destination = channels.destination;
  const CodeForm sourceForm = FormOf(request.sourceCode);
  Failure failed = request.guessSource || request.guessLines ? Failure() : OpenSource(request, source);
  // UTF-16 is read as UTF-8, its lines' limit counted in units.
  if (failed.number == 0 && sourceForm == CodeForm::kUtf16) failed = ReadAsUtf16(source);
  // A "??" source may hold lines of UTF-8.
  if (failed.number == 0 && (sourceForm == CodeForm::kUtf8 || sourceForm == CodeForm::kUtf16 || request.guessLines))
    failed = AllowLinesUpTo(source, kLongestUtf8Line);
  if (failed.number != 0) {
    if (request.destinationHandle >= 0)
      AdoptForWriting(destination, request.destinationHandle, request.destinationName, channels.all);
    return failed;
  }
  if (request.destinationIsStandard)
    failed = OpenStandardOutput(destination, channels.all);
  else if (request.destinationHandle >= 0)
    failed = AdoptForWriting(destination, request.destinationHandle, request.destinationName, channels.all);
  else
    failed = OpenForWriting(destination, request.destinationName, channels.all);
  if (failed.number == 0 && FormOf(request.destinationCode) == CodeForm::kUtf16)
    failed = EndLinesAsUtf16(destination);
  if (failed.number != 0) return failed;
  // Before the source is read: its first block may decide the line ends.
  failed = WriteLinesBy(destination, LineRuleFor(request.lineEnds));
  FeedInto(source, destination);
  // Into UTF-8 the lines are copied unchanged, a byte order mark included.
  if (failed.number == 0 && sourceForm == CodeForm::kUtf8 && FormOf(request.destinationCode) != CodeForm::kUtf8)
    failed = SkipByteOrderMark(source);
  return failed;
}

// Every line of the source converted into the destination, through the
// converter, which keeps the count of what the destination lacks.
Failure ConvertLines(const ConversionRequest& request, RunChannels& channels, LineConverter& converter,
                     LineCount& count, bool shown) {
  FileChannel& source = channels.source;
  FileChannel& destination = channels.destination;
  const std::size_t longestConverted = LongestConvertedLine(request.destinationCode);
  const bool checkUtf8 = request.guessSource && request.sourceCode == kUtf8Code;
  bool prepared = false;
  for (;;) {
    const Checked<bool> end = AtEnd(source);
    if (end.failure.number != 0 || end.value) return end.failure;
    if (EndingSignalPending()) return {kEndingSignal, Site::current()};
    if (prepared && converter.convertsRuns) {
      const Checked<PlainLines> lines = ReadPlainLines(source);
      if (lines.failure.number != 0) return lines.failure;
      if (lines.value.count > 0) {
        if (Failure wrong = checkUtf8 ? CheckGuessedUtf8(request, lines.value.bytes) : Failure(); wrong.number != 0)
          return wrong;
        Failure failure = ConvertRun(converter, lines.value, longestConverted, count, shown, destination);
        if (failure.number != 0) return failure;
        continue;
      }
    }
    if (Failure failure = Settle(count, shown, destination); failure.number != 0) return failure;
    CountUp(count);
    const Checked<std::string_view> line = ReadLine(source);
    if (line.failure.number != 0) return line.failure;
    if (!prepared) {
      Checked<LineConverter> made = PrepareConversion(request, channels.table);
      if (made.failure.number != 0) return made.failure;
      converter = std::move(made.value);
      // One line at a time, so that the first "?" is told with its line.
      if (request.strict) converter.convertsRuns = false;
      prepared = true;
    }
    if (Failure wrong = checkUtf8 ? CheckGuessedUtf8(request, line.value) : Failure(); wrong.number != 0)
      return wrong;
    const std::string_view converted = ConvertLine(converter, line.value);
    if (converted.size() > longestConverted) return {5, Site::current()};
    if (request.strict && converter.missing.count > 0) return RefuseMissing(request, converter.missing, count.lines);
    if (shown) ShowCount(count);
    if (Failure failure = WriteLine(destination, converted, LastLineEnd(source)); failure.number != 0)
      return failure;
  }
}

// One line of a "??" source from the code of its run: converted, checked and
// written as line by line, with the end it was read with.
Failure ConvertGuessedLine(const ConversionRequest& request, LineConverter& converter, CodeNumber code,
                           std::string_view line, LineEnding end, LineCount& count, bool shown,
                           FileChannel& destination) {
  if (Failure wrong = code == kUtf8Code ? CheckGuessedUtf8(request, line) : Failure(); wrong.number != 0) return wrong;
  if (code != kUtf8Code && line.size() > kMaxLineLength) return {5, Site::current()};
  const std::string_view converted = ConvertLine(converter, line);
  if (converted.size() > LongestConvertedLine(request.destinationCode)) return {5, Site::current()};
  if (request.strict && converter.missing.count > 0) return RefuseMissing(request, converter.missing, count.lines);
  if (shown) ShowCount(count);
  return WriteLine(destination, converted, end);
}

// The converters of a "??" source, one for each code its runs are in, made
// when a run first needs it.
struct RunConverters {
  std::vector<std::pair<CodeNumber, LineConverter>> made;

  Checked<LineConverter*> For(const ConversionRequest& request, CodeNumber code, FileChannel& table) {
    for (auto& [known, converter] : made)
      if (known == code) return {&converter, {}};
    ConversionRequest fromCode = request;
    fromCode.sourceCode = code;
    Checked<LineConverter> converter = PrepareConversion(fromCode, table);
    if (converter.failure.number != 0) return {nullptr, std::move(converter.failure)};
    return {&made.emplace_back(code, std::move(converter.value)).second, {}};
  }
};

// The lines of a "??" source, line by line, each from the code of its run.
// The runs are told in windows: the lines read on up to half of kSampleSize
// bytes more; the last run of a window, where it is not the only one nor
// most of the window, is told again with the next, the code of the run
// before it given. Each line keeps the end it was read with. `missing` gets
// the "?" written for what the destination lacks, of every code, in all.
Failure ConvertLineRuns(const ConversionRequest& request, RunChannels& channels, MissingCharacters& missing,
                        LineCount& count, bool shown) {
  FileChannel& source = channels.source;
  GuessScratch scratch;
  RunConverters converters;
  std::vector<std::string> window;
  std::vector<LineEnding> ends;  // of the lines of the window
  CodeNumber before = request.sourceCode;
  Failure failure;
  for (;;) {
    Checked<bool> end = AtEnd(source);
    for (std::size_t read = 0; read < kSampleSize / 2 && end.failure.number == 0 && !end.value;) {
      if (EndingSignalPending()) return {kEndingSignal, Site::current()};
      const Checked<std::string_view> line = ReadLine(source);
      if (line.failure.number != 0) return line.failure;
      read += window.emplace_back(line.value).size() + 1;
      ends.push_back(LastLineEnd(source));
      end = AtEnd(source);
    }
    if (end.failure.number != 0) return end.failure;
    if (window.empty()) break;
    const std::vector<std::string_view> lines(window.begin(), window.end());
    const std::vector<LineRun> runs = GuessLineRuns(lines, scratch, request.guessCodes, before);
    std::size_t windowBytes = 0, lastBytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      windowBytes += lines[i].size() + 1;
      if (i >= lines.size() - runs.back().lines) lastBytes += lines[i].size() + 1;
    }
    const bool keepLast = !end.value && runs.size() > 1 && 2 * lastBytes < windowBytes;
    std::size_t at = 0;
    for (std::size_t r = 0; r + (keepLast ? 1 : 0) < runs.size() && failure.number == 0; ++r) {
      const Checked<LineConverter*> converter = converters.For(request, runs[r].code, channels.table);
      failure = converter.failure;
      for (const std::size_t stop = at + runs[r].lines; at < stop && failure.number == 0; ++at) {
        failure = Settle(count, shown, channels.destination);
        if (failure.number != 0) break;
        CountUp(count);
        failure = ConvertGuessedLine(request, *converter.value, runs[r].code, lines[at], ends[at], count, shown,
                                     channels.destination);
      }
      before = runs[r].code;
    }
    if (failure.number != 0) break;
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(at));
    ends.erase(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (const auto& [code, converter] : converters.made) missing.count += converter.missing.count;
  return failure;
}

}  // namespace

Failure OpenSource(const ConversionRequest& request, FileChannel& source) {
  Failure opened;
  if (request.sourceIsStandard)
    opened = OpenStandardInput(source);
  else if (request.sourceHandle >= 0)
    opened = AdoptForReading(source, request.sourceHandle, request.sourceName);
  else
    opened = OpenForReading(source, request.sourceName);
  if (opened.number == 0 && request.refusesNotText) opened = RefuseNotText(source);
  return opened.number != 0 ? opened : ReadLinesBy(source, LineRuleFor(request.lineEnds));
}

ConversionOutcome ConvertFile(const ConversionRequest& request, RunChannels& channels, bool shown) {
  for (FileChannel* channel : channels.all) channel->showsScreen = shown;
  LineCount count;
  LineConverter converter;
  Failure failure = OpenRunChannels(request, channels);
  if (failure.number == 0) {
    count.defers = HandBlocksOver(channels.destination, channels.source);
    failure = request.guessLines ? ConvertLineRuns(request, channels, converter.missing, count, shown)
                                 : ConvertLines(request, channels, converter, count, shown);
  }
  // A handed block that failed came before anything met after it.
  if (Failure settled = Settle(count, shown, channels.destination); settled.number != 0) failure = std::move(settled);
  if (failure.number == 0) failure = CloseChannel(channels.destination);
  // The source as the end of the program closes it.
  if (failure.number == 0) failure = CloseAtEnd(channels.source);
  return {count.lines, std::move(failure), converter.missing};
}

void Convert(ConversionRequest request) {
  // Kept to the end of the program, which closes them.
  RunChannels channels;
  CloseAtTheEnd(channels.all);
  if (request.guessSource || request.guessLines) {
    EndIfFailed(OpenSource(request, channels.source));
    request.sourceCode = request.guessLines ? GuessFirstRunCode(request, channels.source)
                                            : GuessSourceCode(request, channels.source);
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

  const ConversionOutcome outcome = ConvertFile(request, channels, true);
  EndIfFailed(outcome.failure);
  EndIfFailed(MoveCursor(20, 1));
  PrintText("DONE.", true);
  TellMissing(request, outcome.missing);
  EndProgram();
}

}  // namespace kaldo
