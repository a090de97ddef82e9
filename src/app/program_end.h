// Every end of the program: the report of a fatal error, the key prompt at
// the console, closing the channels and giving the terminal back, also on a
// signal or a break. Installed as the ways of ending of base/ending.h; the
// one module that knows every service.
#pragma once

#include <string_view>

#include "base/ending.h"

namespace kaldo {

// Makes FatalError, EndOnSignal, EndOnBreak, EndProgram and
// FollowTerminalSignals do what this program does at its ends. First thing
// at start.
void InstallProgramEnd();

// The end after an answer in plain text (WriteFinalPlainText): status 0, or
// the fatal report of its failure.
[[noreturn]] void EndAfterPlainText(const Failure& written);

// The reports from now on end their line on standard error with a hint of
// --help: the command line itself is at fault.
void PointReportsToHelp();

// One line on standard error for scripts: "kaldo: ", the message and LF;
// none where standard error is the terminal that the console is drawn on and
// the console shows what it prints. With -q on a redirected output it shows
// nothing: there the line is written once the terminal is given back.
void TellStandardError(std::string_view message);

}  // namespace kaldo
