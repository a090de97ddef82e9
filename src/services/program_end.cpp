/*
 * Ends the process after an error, a normal end, a break or a signal. The first three set gPending
 * and share RunEndSequence, which closes the channels before the key prompt and restores the
 * console after it. A signal takes its own path, without a prompt.
 */
#include "services/program_end.h"

#include <time.h>
#include <unistd.h>

#include <csignal>

#include "services/console.h"
#include "services/errors.h"
#include "services/file_channels.h"
#include "services/keyboard.h"
#include "services/signals.h"

namespace kaldo {

namespace {

enum class Pending { None, Error, Break };
Pending gPending = Pending::None;

void Pause100ms() {
  // nanosleep stores the time left back, so a pause interrupted after 30 ms goes on for the other
  // 70.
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
  DirectLineEnd();
}

[[noreturn]] void RunEndSequence(int status) {
  CloseAll();
  if (gPending != Pending::None && OutputIsConsole() && InputIsConsole()) ShowKeyPrompt();
  RestoreConsole();
  _exit(status);
}

}  // namespace

void FatalError(ErrorNumber number, const Site& site) {
  gPending = Pending::Error;
  DirectLineEnd();
  WriteDirect(ErrorMessageFor(number));
  WriteDirect(" in ");
  WriteDirect("module ");
  WriteDirect("KALDO   ");
  WriteDirect(" at address ");
  WriteDirect(FormatLocation(site));
  DirectLineEnd();
  RunEndSequence(kExitFatal);
}

void EndProgram(int status) {
  EndIfSignalled();  // a signal that came with the last of the run ends it
  gPending = Pending::None;
  RunEndSequence(status);
}

void EndOnBreak() {
  if (InputIsConsole()) DiscardTypedKeys();
  gPending = Pending::Break;
  WriteDirect("*Break*");
  RunEndSequence(kExitBreak);
}

void EndOnSignal() {
  const int number = gPendingSignal;
  // Set before the closing, so that a call arriving here again from within it goes straight to the
  // raise.
  static bool ending = false;
  if (!ending) {
    ending = true;
    gPending = Pending::None;
    CloseAll();
    RestoreConsole();
  }
  // With the default action back, the raise ends the process by the signal itself, which a parent
  // can see.
  std::signal(number, SIG_DFL);
  std::raise(number);
  _exit(128 + number);
}

}  // namespace kaldo
