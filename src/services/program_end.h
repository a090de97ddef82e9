// Every end of the program: the report of a fatal error (FatalError, declared
// in errors.h), the key prompt at the console, closing the channels and giving
// the terminal back, also on a signal (EndOnSignal, declared in signals.h).
// The one module that knows every service.
#pragma once

namespace kaldo {

// Exit statuses: what happened, for scripts and build tools.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitBreak = 130;

// The normal end: channels closed, terminal given back, no key prompt.
[[noreturn]] void EndProgram(int status = kExitNormal);

// Ctrl-C during line input: "*Break*" after the typed text, key prompt, 130.
[[noreturn]] void EndOnBreak();

}  // namespace kaldo
