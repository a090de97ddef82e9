#include "app/program_end.h"

#include <time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>

#include "app/run_channels.h"
#include "base/ending.h"
#include "base/errors.h"
#include "base/signals.h"
#include "ui/console.h"
#include "ui/keyboard.h"
#include "ui/output_buffer.h"

namespace kaldo {

namespace {

enum class Pending { None, Error, Break };
Pending gPending = Pending::None;
bool gPointToHelp = false;
// Lines for standard error that the console's last drawing would cover on
// its terminal: written once the terminal is given back.
std::string gHeldLines;

void RestoreConsoleAndWriteHeldLines() {
  RestoreConsole();
  WriteAll(STDERR_FILENO, std::exchange(gHeldLines, {}));
}

void Pause100ms() {
  timespec left{0, 100'000'000};
  while (nanosleep(&left, &left) != 0) EndIfSignalled();
}

void ShowKeyPrompt() {
  DirectLineEnd();
  WriteDirect("Hit any key to return to system");
  FlushConsole();
  Pause100ms();
  DiscardTypedKeys();
  WaitForKey();
  EndIfSignalled();  // a signal during the wait ends the run by it
  DirectLineEnd();
}

// The program ends by the pending signal, its default action restored.
[[noreturn]] void RaisePendingSignal() {
  const int number = gPendingSignal;
  std::signal(number, SIG_DFL);
  std::raise(number);
  _exit(128 + number);
}

// A signal that comes during the end (a failure while closing after it, or
// one during the last drawing) still ends the program by it, without a key
// wait.
[[noreturn]] void RunEndSequence(int status) {
  CloseAll();
  if (gPending == Pending::Error) RemoveEmptyNewFiles();
  if (gPending != Pending::None && gPendingSignal == 0 && OutputIsConsole() && InputIsConsole()) ShowKeyPrompt();
  RestoreConsoleAndWriteHeldLines();
  if (gPendingSignal != 0) RaisePendingSignal();
  _exit(status);
}

[[noreturn]] void ReportFatalError(ErrorNumber number, const Site& site) {
  gPending = Pending::Error;
  DirectLineEnd();
  WriteDirect(ErrorMessageFor(number));
  WriteDirect(" in ");
  WriteDirect("module ");
  WriteDirect("KALDO   ");
  WriteDirect(" at address ");
  WriteDirect(FormatLocation(site));
  DirectLineEnd();
  std::string message(ErrorMessageFor(number));
  if (const std::string_view name = ReportedName(); !name.empty()) (message += ": ") += name;
  if (const std::string_view detail = ReportedDetail(); !detail.empty()) ((message += " (") += detail) += ')';
  if (gPointToHelp) message += " (see kaldo --help)";
  TellStandardError(message);
  RunEndSequence(kExitFatal);
}

[[noreturn]] void EndNormally(int status) {
  EndIfSignalled();  // a signal that came with the last of the run ends it
  gPending = Pending::None;
  RunEndSequence(status);
}

[[noreturn]] void EndByBreak() {
  if (InputIsConsole()) DiscardTypedKeys();
  gPending = Pending::Break;
  WriteDirect("*Break*");
  RunEndSequence(kExitBreak);
}

[[noreturn]] void EndBySignal() {
  static bool ending = false;
  if (!ending) {
    ending = true;
    gPending = Pending::None;
    CloseAll();
  }
  // Also when a second signal cuts the closing short: the terminal is given
  // back all the same (once).
  RestoreConsoleAndWriteHeldLines();
  RaisePendingSignal();
}

}  // namespace

void PointReportsToHelp() { gPointToHelp = true; }

void TellStandardError(std::string_view message) {
  const bool onConsoleTerminal = IsConsoleTerminal(STDERR_FILENO);
  if (onConsoleTerminal && ConsoleShowsText()) return;
  // A reader of standard error that has gone costs the line, not the run's
  // status.
  IgnoreBrokenPipe();
  // A name may hold any byte.
  std::string line = "kaldo: ";
  for (const char byte : message) line += Printable(byte);
  line += '\n';
  if (onConsoleTerminal)
    gHeldLines += line;
  else
    WriteAll(STDERR_FILENO, line);
}

void InstallProgramEnd() {
  InstallEnding({ReportFatalError, EndBySignal, EndByBreak, EndNormally, FollowConsoleSignals});
}

void EndAfterPlainText(const Failure& written) {
  EndIfFailed(written);
  _exit(kExitNormal);
}

}  // namespace kaldo
