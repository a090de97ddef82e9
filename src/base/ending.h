// The ways the program ends, as the lower layers reach them: a fatal error,
// a signal, a break, the normal end, and following the terminal's stops and
// resizes. The program layer installs what each does, first thing at start;
// everything below calls these and never the end sequence itself.
#pragma once

#include "base/errors.h"

namespace kaldo {

// Exit statuses: what happened, for scripts and build tools.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitBreak = 130;

struct EndingActions {
  void (*fatalError)(ErrorNumber number, const Site& site);  // never returns
  void (*endOnSignal)();                                     // never returns
  void (*endOnBreak)();                                      // never returns
  void (*endProgram)(int status);                            // never returns
  void (*followTerminalSignals)();
};

void InstallEnding(const EndingActions& actions);

// Writes the report, then runs the end sequence; exit status 1.
[[noreturn]] void FatalError(ErrorNumber number, const Site& site = Site::current());
// FatalError with a failure handed up, naming its channel; the end by the
// signal for kEndingSignal; nothing when there is none.
void EndIfFailed(const Failure& failure);
// Ends the run by the pending signal.
[[noreturn]] void EndOnSignal();
// Ctrl-C during line input: "*Break*" after the typed text, key prompt, 130.
[[noreturn]] void EndOnBreak();
// The normal end: channels closed, terminal given back, no key prompt.
[[noreturn]] void EndProgram(int status = kExitNormal);
// Acts on the stops, continues and resizes recorded.
void FollowTerminalSignals();

}  // namespace kaldo
