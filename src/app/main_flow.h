// The life of one run: banner, help screens or dialogue, code numbers and
// their checks, and the conversion loop with its line count.
#pragma once

#include "base/errors.h"
#include "words/conversion_request.h"
#include "words/file_form_options.h"
#include "words/options.h"

namespace kaldo {

[[noreturn]] void RunProgram(const CommandLine& commandLine);

// The file form: --help and --version answered, a wrong command line ended
// with its one line on standard error and status 2, nothing drawn; a right
// one run.
[[noreturn]] void RunFileFormProgram(const FileFormRequest& request);

// Converts what a right command line of the file form asks for (no help or
// version: those are answered before) and ends through EndProgram.
[[noreturn]] void RunFileForm(const FileFormRequest& request);

}  // namespace kaldo
