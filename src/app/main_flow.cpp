/*
 * Takes a parsed command line through to the end of the run. Requests for plain text or a guess
 * are answered first, before a screen is drawn; otherwise the tail is parsed early, because its
 * destination decides which kind of console is opened. The settings then come from that tail or
 * from the dialogue, are checked, and go to the conversion. Many of the calls end the program, so
 * the order of the steps carries the logic.
 */
#include "app/main_flow.h"

#include <algorithm>
#include <string>

#include "app/conversion_run.h"
#include "app/guess_mode.h"
#include "app/dialogue.h"
#include "app/help_texts.h"
#include "app/program_end.h"
#include "base/ascii.h"
#include "base/ending.h"
#include "base/signals.h"
#include "base/standard_handles.h"
#include "io/plain_output.h"
#include "ui/console.h"
#include "words/command_tail.h"

namespace kaldo {
namespace {

// Bell and message for a code number the program cannot use; false when
// both are usable.
bool RefuseCodeNumbers(const ConversionRequest& request) {
  // A guessed source has no number to check yet, so both source tests are passed over; the
  // destination is checked all the same.
  const bool guessed = request.guessSource || request.guessLines;
  if (!guessed && request.sourceCode == kLatinCode) {
    constexpr std::string_view kLatinRefused = "CODEPAGE 437 CAN ONLY BE USED AS DESTINATION CODEPAGE!";
    Bell();
    PrintText(kLatinRefused, true);
    TellStandardError(kLatinRefused);
    return true;
  }
  std::string_view message;
  CodeNumber code = 0;
  // The source is tested first, so when both numbers are wrong the source is the one reported.
  if (!guessed && !IsValidSource(request.sourceCode)) {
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

// Compares the whole tail as typed, so "--help x" or "--HELP" is no request and goes on as an
// ordinary tail.
PlainRequest PlainRequestOfTail(std::string_view tail) {
  if (tail == "--version" || tail == "-V") return PlainRequest::Version;
  if (tail == "--help" || tail == "-h") return PlainRequest::Help;
  return PlainRequest::None;
}

}  // namespace

void AnswerPlainRequest(PlainRequest request) {
  if (request == PlainRequest::Version) EndAfterPlainText(WriteFinalPlainText("kaldo " KALDO_VERSION "\n"));
  if (request == PlainRequest::Help) {
    std::string text = std::string(kBanner) + "\n\n";
    for (std::string_view line : SyntaxScreenLines()) (text += line) += '\n';
    EndAfterPlainText(WriteFinalPlainText(text + LinuxHelpText()));
  }
}

void RunProgram(const CommandLine& commandLine) {
  // Comes before anything is opened: a new descriptor takes the lowest free number, so a file
  // could otherwise land on 0, 1 or 2 and receive output meant for a standard stream.
  OpenClosedStandardDescriptors();
  WatchSignals();
  AnswerPlainRequest(commandLine.plainRequest);
  // With an unknown option the guess is passed over, and the run goes on to the error report below
  // the banner.
  if (commandLine.guess && !commandLine.unknownOption) {
    OpenFilterConsole();
    if (commandLine.lines) TellLineCodes(commandLine.files, commandLine.guessCodes);
    TellCodes(commandLine.files, commandLine.guessCodes);
  }
  std::string_view typed = commandLine.tail;
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  AnswerPlainRequest(PlainRequestOfTail(typed));

  // A tail that names standard output as the destination makes a filter,
  // whose standard output holds the converted lines alone.
  const std::string tail = UpperCased(typed);
  const bool asksTail = tail != "/CP" && tail != "/?" && !tail.empty();
  // Parses the text as typed, not the upper-cased copy, since file names on Linux depend on case.
  // An error found here is kept until the console is open and the banner shown.
  const TailRequest parsed = asksTail ? RequestFromTail(typed) : TailRequest();
  if (parsed.request.destinationIsStandard) {
    OpenFilterConsole();
    WatchBrokenPipe();
  } else {
    OpenConsole();
    if (commandLine.quiet) SilenceStream();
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
  // "/?" ends after the screen, while an empty tail goes on from it to the dialogue.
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
  // Set after both branches, because assigning the parsed request would overwrite them.
  request.lineEnds = commandLine.lineEnds;
  request.strict = commandLine.strict;
  request.guessCodes = commandLine.guessCodes;

  if (RefuseCodeNumbers(request)) EndProgram(kExitRefused);
  Convert(request);
}

}  // namespace kaldo
