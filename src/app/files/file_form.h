// Files converted by name and option words: many files, trees, in place,
// on several threads, with a report line for each.
#pragma once

#include "words/file_form_options.h"

namespace kaldo {

// Converts the files the request names, writes the report and ends the
// program: 0 when every file was converted or skipped by a rule, 1 when one
// failed or kept Cyrillic text unconverted, 2 for a wrong command line,
// 128+N after signal N.
[[noreturn]] void RunFileForm(const FileFormRequest& request);

}  // namespace kaldo
