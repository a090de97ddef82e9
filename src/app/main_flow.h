// The life of one run: banner, help screens or dialogue, code numbers and
// their checks, and the conversion loop with its line count.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "convert/code_tables.h"

namespace kaldo {

struct ConversionRequest {
  std::string sourceName, destinationName;              // as the file system gets them
  std::string sourceShown, destinationShown;            // as the screen shows them
  std::string sourceCodeField, destinationCodeField;
  CodeNumber sourceCode = 0, destinationCode = 0;
  std::string sourceTableName, destinationTableName;   // code fields without outer blanks
};

[[noreturn]] void RunProgram(std::string_view tail);

}  // namespace kaldo
