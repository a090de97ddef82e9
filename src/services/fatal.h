// Fatal errors and every end of the program: the one-line report, the key
// prompt at the console, closing the channels and giving the terminal back.
#pragma once

#include <csignal>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace kaldo {

using ErrorNumber = std::uint16_t;
// The place in the program's code from which a failing operation was called.
using Site = std::source_location;

// Exit statuses: what happened, for scripts and build tools.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitBreak = 130;

// The message of an error number; "Unprintable error" for a number without one.
std::string_view ErrorMessageFor(ErrorNumber number);

// Writes the report, then runs the end sequence; exit status 1.
[[noreturn]] void FatalError(ErrorNumber number, const Site& site = Site::current());

// The normal end: channels closed, terminal given back, no key prompt.
[[noreturn]] void EndProgram(int status = kExitNormal);

// Ctrl-C during line input: "*Break*" after the typed text, key prompt, 130.
[[noreturn]] void EndOnBreak();

// SIGINT, SIGTERM and SIGHUP from outside end the run as the normal end does,
// then by the same signal. The handler only records the signal; the program
// acts on it at the next check (every line, and every interrupted wait).
void WatchSignals();
extern volatile std::sig_atomic_t gPendingSignal;
[[noreturn]] void EndOnSignal();
inline void EndIfSignalled() {
  if (gPendingSignal != 0) EndOnSignal();
}

}  // namespace kaldo
