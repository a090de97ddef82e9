// The life of one run: banner, help screens or dialogue, code numbers and
// their checks, and the conversion loop with its line count.
#pragma once

#include "base/errors.h"
#include "words/conversion_request.h"
#include "words/options.h"

namespace kaldo {

[[noreturn]] void RunProgram(const CommandLine& commandLine);

}  // namespace kaldo
