#include "app/main_flow.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/conversion_run.h"
#include "app/guess_mode.h"
#include "app/help_texts.h"
#include "app/main_flow_testing.h"
#include "app/program_end.h"
#include "base/ascii.h"
#include "base/ending.h"
#include "base/signals.h"
#include "io/file_channels.h"
#include "io/plain_output.h"
#include "ui/console.h"
#include "words/code_names.h"
#include "words/number_value.h"

namespace kaldo {
namespace {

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

// The code number of a code field, or of the code name it holds; the error
// number of a field that has neither.
ErrorNumber ReadCodeNumber(std::string_view field, CodeNumber& code) {
  if (const std::optional<CodeNumber> named = CodeOfName(field)) {
    code = *named;
    return 0;
  }
  const NumberValue number = ReadNumberValue(field);
  if (number.error != 0) return number.error;
  const CodeNumberValue rounded = RoundToCodeNumber(number.value);
  code = rounded.code;
  return rounded.error;
}

// The code numbers and table names of the request's code fields, the source
// side first; the error number of the first field without a code number.
ErrorNumber ReadCodeNumbers(ConversionRequest& request) {
  request.guessSource = NamesTheGuess(request.sourceCodeField);
  const ErrorNumber error = request.guessSource ? 0 : ReadCodeNumber(request.sourceCodeField, request.sourceCode);
  if (error != 0) return error;
  request.sourceTableName = WithoutOuterBlanks(request.sourceCodeField);
  request.destinationTableName = WithoutOuterBlanks(request.destinationCodeField);
  return ReadCodeNumber(request.destinationCodeField, request.destinationCode);
}

// Bell and message for a code number the program cannot use; false when
// both are usable.
bool RefuseCodeNumbers(const ConversionRequest& request) {
  if (!request.guessSource && request.sourceCode == kLatinCode) {
    constexpr std::string_view kLatinRefused = "CODEPAGE 437 CAN ONLY BE USED AS DESTINATION CODEPAGE!";
    Bell();
    PrintText(kLatinRefused, true);
    TellStandardError(kLatinRefused);
    return true;
  }
  std::string_view message;
  CodeNumber code = 0;
  if (!request.guessSource && !IsValidSource(request.sourceCode)) {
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
  TellStandardError(std::string(message) + NumberItem(code) + ")");
  return true;
}

// The answers of Linux habit, in plain text with LF line ends and nothing
// drawn: --help (also -h as the tail) the banner and the syntax screen as
// "/?" shows them, then the options and code names; --version (also -V) the
// version.
void AnswerPlainRequest(PlainRequest request) {
  if (request == PlainRequest::Version) EndWithPlainText("kaldo " KALDO_VERSION "\n");
  if (request == PlainRequest::Help) {
    std::string text = std::string(kBanner) + "\n\n";
    for (std::string_view line : SyntaxScreenLines()) (text += line) += '\n';
    EndWithPlainText(text + LinuxHelpText());
  }
}

PlainRequest PlainRequestOfTail(std::string_view tail) {
  if (tail == "--version" || tail == "-V") return PlainRequest::Version;
  if (tail == "--help" || tail == "-h") return PlainRequest::Help;
  return PlainRequest::None;
}

// "-" as a name field of the command tail: a standard stream.
constexpr std::string_view kStandardStream = "-";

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
  request.sourceIsStandard = request.sourceName == kStandardStream;
  request.destinationIsStandard = request.destinationName == kStandardStream;
  parsed.error = ReadCodeNumbers(request);
  return parsed;
}

void RunProgram(const CommandLine& commandLine) {
  OpenClosedStandardDescriptors();
  WatchSignals();
  AnswerPlainRequest(commandLine.plainRequest);
  if (commandLine.guess && !commandLine.unknownOption) {
    OpenFilterConsole();
    TellCodes(commandLine.files);
  }
  std::string_view typed = commandLine.tail;
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  AnswerPlainRequest(PlainRequestOfTail(typed));

  // A tail that names standard output as the destination makes a filter,
  // whose standard output holds the converted lines alone.
  const std::string tail = UpperCased(typed);
  const bool asksTail = tail != "/CP" && tail != "/?" && !tail.empty();
  const TailRequest parsed = asksTail ? RequestFromTail(typed) : TailRequest();
  if (parsed.request.destinationIsStandard) {
    OpenFilterConsole();
    WatchBrokenPipe();
  } else {
    OpenConsole();
  }
  ShowBanner();
  if (commandLine.unknownOption) {
    PointReportsToHelp();
    FatalError(5);
  }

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
    if (parsed.error != 0) {
      PointReportsToHelp();
      FatalError(parsed.error);
    }
    request = parsed.request;
  }
  request.lineEnds = commandLine.lineEnds;

  if (RefuseCodeNumbers(request)) EndProgram(kExitRefused);
  Convert(request);
}

}  // namespace kaldo
