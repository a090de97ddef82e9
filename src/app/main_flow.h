// The life of one run: banner, help screens or dialogue, code numbers and
// their checks, and the conversion loop with its line count.
#pragma once

#include <string>
#include <string_view>

#include "convert/code_tables.h"
#include "services/errors.h"

namespace kaldo {

struct ConversionRequest {
  std::string sourceName, destinationName;              // as the file system gets them
  std::string sourceShown, destinationShown;            // as the screen shows them
  std::string sourceCodeField, destinationCodeField;
  CodeNumber sourceCode = 0, destinationCode = 0;
  std::string sourceTableName, destinationTableName;   // code fields without outer blanks
};

// The number value of a code field, or the error number (6 or 13) that
// reading it raises.
struct NumberValue {
  double value = 0;
  ErrorNumber error = 0;
};
NumberValue ReadNumberValue(std::string_view field);

// The value rounded half to even; error 6 outside -32768 to 32767.
struct CodeNumberValue {
  CodeNumber code = 0;
  ErrorNumber error = 0;
};
CodeNumberValue RoundToCodeNumber(double value);

[[noreturn]] void RunProgram(std::string_view tail);

}  // namespace kaldo
