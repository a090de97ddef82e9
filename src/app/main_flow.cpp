#include "app/main_flow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/help_texts.h"
#include "app/main_flow_testing.h"
#include "app/number_value.h"
#include "convert/ascii.h"
#include "convert/line_conversion.h"
#include "convert/table_file.h"
#include "services/console.h"
#include "services/file_channels.h"
#include "services/plain_output.h"
#include "services/program_end.h"
#include "services/signals.h"

namespace kaldo {
namespace {

constexpr std::string_view kBanner = "KALDO CODEPAGE CONVERTER VER " KALDO_VERSION;
constexpr std::size_t kMaxStringLength = 32767;

bool IsBlank(char c) { return c == ' '; }

std::string_view WithoutOuterBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Cuts the tail, with a comma appended, at its first four commas. A field
// whose closing comma is missing is an illegal function call (false).
struct Fields {
  std::string_view field[4];
};
bool CutFields(std::string_view withComma, Fields& fields) {
  std::size_t start = 0;
  for (std::string_view& field : fields.field) {
    const std::size_t comma = withComma.find(',', start);
    if (comma == std::string::npos) return false;
    field = withComma.substr(start, comma - start);
    start = comma + 1;
  }
  return true;
}

// The code number of a code field; the error number of a field that has none.
ErrorNumber ReadCodeNumber(std::string_view field, CodeNumber& code) {
  const NumberValue number = ReadNumberValue(field);
  if (number.error != 0) return number.error;
  const CodeNumberValue rounded = RoundToCodeNumber(number.value);
  code = rounded.code;
  return rounded.error;
}

// The code numbers and table names of the request's code fields, the source
// side first; the error number of the first field without a code number.
ErrorNumber ReadCodeNumbers(ConversionRequest& request) {
  const ErrorNumber error = ReadCodeNumber(request.sourceCodeField, request.sourceCode);
  if (error != 0) return error;
  request.sourceTableName = WithoutOuterBlanks(request.sourceCodeField);
  request.destinationTableName = WithoutOuterBlanks(request.destinationCodeField);
  return ReadCodeNumber(request.destinationCodeField, request.destinationCode);
}

// The label, the line count as its number item and the line end after them
// ("LINE #: 123 \r\n"), kept as one text and counted up in place.
constexpr std::string_view kCountLabel = "LINE #:";
constexpr std::string_view kLineEnd = "\r\n";

void CountUp(std::string& record) {
  std::size_t digit = record.size() - kLineEnd.size() - 2;
  for (;;) {
    if (record[digit] != '9') {
      ++record[digit];
      return;
    }
    record[digit] = '0';
    if (digit == kCountLabel.size() + 1) break;
    --digit;
  }
  record.insert(kCountLabel.size() + 1, 1, '1');
}

void ShowBanner() {
  ClearScreen();
  PrintText(kBanner, true);
  PrintText("", true);
}

// Bell and message for a code number the program cannot use; false when
// both are usable.
bool RefuseCodeNumbers(const ConversionRequest& request) {
  if (request.sourceCode == kLatinCode) {
    Bell();
    PrintText("CODEPAGE 437 CAN ONLY BE USED AS DESTINATION CODEPAGE!", true);
    return true;
  }
  std::string_view message;
  CodeNumber code = 0;
  if (!IsValidSource(request.sourceCode)) {
    message = "ILLEGAL SOURCE CODEPAGE (";
    code = request.sourceCode;
  } else if (!IsValidDestination(request.destinationCode)) {
    message = "ILLEGAL DESTINATION CODEPAGE (";
    code = request.destinationCode;
  } else {
    return false;
  }
  Bell();
  PrintText(message, false);
  PrintNumber(code, false);
  PrintText(")", true);
  return true;
}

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

// The label and the count are two items; when the count fits on the line
// after the label, printing both as one item comes to the same.
bool CountIsOneItem(std::string_view record) {
  return record.size() - kLineEnd.size() <= static_cast<std::size_t>(ScreenWidth());
}

void ShowCount(std::string_view record) {
  const std::string_view items = record.substr(0, record.size() - kLineEnd.size());
  MoveCursor(7, 1);
  if (CountIsOneItem(record)) {
    PrintText(items, true);
  } else {
    PrintText(items.substr(0, kCountLabel.size()), false);
    PrintText(items.substr(kCountLabel.size()), true);
  }
}

// The line count: the count last shown and its record, counted up in place;
// and the records of the hundred counts of its century (...00 to ...99) one
// after another, so that the counts of a run are shown straight from there,
// mostly in one piece. The century's records are written only when a century
// begins, well before most of them are read.
struct LineCount {
  std::uint64_t lines = 0;
  std::string record = std::string(kCountLabel) + " 0 " + std::string(kLineEnd);
  std::uint64_t centuryFirst = 0;  // the count of the century's first record
  std::string century;
};

void CountUp(LineCount& count) {
  ++count.lines;
  CountUp(count.record);
}

// Makes the century's records those of the count's century, of 100 or more.
// After a carry into the hundreds alone, only that digit changes in each.
void FollowCentury(LineCount& count) {
  const std::string& record = count.record;
  const std::size_t size = record.size();
  const std::size_t ones = size - kLineEnd.size() - 2;
  const std::uint64_t first = count.lines - count.lines % 100;
  char* century = count.century.data();
  if (count.centuryFirst + 100 == first && count.century.size() == 100 * size && record[ones - 2] != '0') {
    const char digit = record[ones - 2];
    for (std::size_t at = ones - 2; at < 100 * size; at += size) century[at] = digit;
  } else {
    count.century.resize(100 * size);
    century = count.century.data();
    for (std::size_t slot = 0; slot < 100; ++slot) {
      char* const to = century + slot * size;
      std::memcpy(to, record.data(), size);
      to[ones - 1] = static_cast<char>('0' + slot / 10);
      to[ones] = static_cast<char>('0' + slot % 10);
    }
  }
  count.centuryFirst = first;
}

// The count of each of `lines` lines, counted up and shown as line by line.
// A count that begins a century, and every count below 100 or too wide for
// one item, goes by itself.
void ShowCounts(LineCount& count, std::size_t lines) {
  std::string& record = count.record;
  bool oneItem = CountIsOneItem(record);  // changes only as the count grows a digit
  while (lines > 0) {
    if (count.lines < 99 || count.lines % 100 == 99 || !oneItem) {
      CountUp(count);
      --lines;
      oneItem = CountIsOneItem(record);
      ShowCount(record);
      continue;
    }
    const std::size_t size = record.size();
    if (count.lines - count.centuryFirst >= 100 || count.century.size() != 100 * size) FollowCentury(count);
    const auto from = static_cast<std::size_t>(count.lines % 100) + 1;
    const std::size_t taken = std::min(lines, 100 - from);
    PrintLinesAt(7, 1, std::string_view(count.century).substr(from * size, taken * size));
    count.lines += taken;
    std::memcpy(record.data(), count.century.data() + (from + taken - 1) * size, size);
    lines -= taken;
  }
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

[[noreturn]] void Convert(const ConversionRequest& request) {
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
  OpenForWriting(request.destinationName, 2);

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
    if (converted.size() > kMaxStringLength) FatalError(5);
    ShowCount(count.record);
    WriteLine(2, converted);
  }
  CloseChannel(2);
  CloseAll();
  MoveCursor(20, 1);
  PrintText("DONE.", true);
  EndProgram();
}

// The tails of Linux habit, answered in plain text with LF line ends and
// nothing drawn: --help and -h the banner and the syntax screen as "/?" shows
// them, --version and -V the version.
void AnswerPlainRequest(std::string_view tail) {
  if (tail == "--version" || tail == "-V") EndWithPlainText("kaldo " KALDO_VERSION "\n");
  if (tail == "--help" || tail == "-h") {
    std::string text = std::string(kBanner) + "\n\n";
    for (std::string_view line : SyntaxScreenLines()) (text += line) += '\n';
    EndWithPlainText(text);
  }
}

}  // namespace

TailRequest RequestFromTail(std::string_view typed) {
  TailRequest parsed;
  ConversionRequest& request = parsed.request;
  // Upper-cased for the screen, as typed for the file system.
  const std::string withComma = std::string(typed) + ',';
  Fields fields;
  if (!CutFields(withComma, fields)) {
    parsed.error = 5;
    return parsed;
  }
  request.sourceName = WithoutOuterBlanks(fields.field[0]);
  request.sourceShown = UpperCased(request.sourceName);
  request.sourceCodeField = fields.field[1];
  request.destinationName = WithoutOuterBlanks(fields.field[2]);
  request.destinationShown = UpperCased(request.destinationName);
  request.destinationCodeField = fields.field[3];
  parsed.error = ReadCodeNumbers(request);
  return parsed;
}

void RunProgram(std::string_view commandTail) {
  OpenClosedStandardDescriptors();
  WatchSignals();
  std::string_view typed = commandTail;
  while (!typed.empty() && IsBlank(typed.front())) typed.remove_prefix(1);
  AnswerPlainRequest(typed);
  OpenConsole();
  ShowBanner();

  const std::string tail = UpperCased(typed);
  if (tail == "/CP") {
    ShowTableFileScreen();
    EndProgram();
  }
  if (tail == "/?" || tail.empty()) {
    ShowSyntaxScreen();
    if (!tail.empty()) EndProgram();
  }

  ConversionRequest request;
  if (tail.empty()) {
    Settings settings = AskSettings();
    request.sourceName = request.sourceShown = settings.sourceName;
    request.destinationName = request.destinationShown = settings.destinationName;
    request.sourceCodeField = settings.sourceCodeField;
    request.destinationCodeField = settings.destinationCodeField;
    const ErrorNumber error = ReadCodeNumbers(request);
    if (error != 0) FatalError(error);
  } else {
    const TailRequest parsed = RequestFromTail(typed);
    if (parsed.error != 0) FatalError(parsed.error);
    request = parsed.request;
  }

  if (RefuseCodeNumbers(request)) EndProgram(kExitRefused);
  Convert(request);
}

}  // namespace kaldo
