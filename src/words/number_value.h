// The number value of a code field and its rounding to a code number.
#pragma once

#include <string_view>

#include "base/errors.h"
#include "convert/code_tables.h"

namespace kaldo {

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

}  // namespace kaldo
