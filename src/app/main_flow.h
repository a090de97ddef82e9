// The life of one run: banner, help screens or dialogue, code numbers and
// their checks, and the conversion loop with its line count.
#pragma once

#include "base/errors.h"
#include "words/conversion_request.h"
#include "words/options.h"

namespace kaldo {

[[noreturn]] void RunProgram(const CommandLine& commandLine);

// The answers of Linux habit, in plain text with LF line ends and nothing
// drawn, after which the program ends: --help the banner, the syntax screen,
// the options and code names; --version the version. Nothing for None.
void AnswerPlainRequest(PlainRequest request);

}  // namespace kaldo
