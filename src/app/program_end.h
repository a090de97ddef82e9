// Every end of the program: the report of a fatal error, the key prompt at
// the console, closing the channels and giving the terminal back, also on a
// signal or a break. Installed as the ways of ending of base/ending.h; the
// one module that knows every service.
#pragma once

namespace kaldo {

// Exit statuses: what happened, for scripts and build tools.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitBreak = 130;

// Makes FatalError, EndOnSignal, EndOnBreak, EndProgram and
// FollowTerminalSignals do what this program does at its ends. First thing
// at start.
void InstallProgramEnd();

}  // namespace kaldo
