// The command tail read into a conversion request: its four fields, the
// code numbers and table names of its code fields.
#pragma once

#include <string_view>

#include "base/errors.h"
#include "words/conversion_request.h"

namespace kaldo {

// The request of a typed tail: its first four fields, names without outer
// blanks (shown upper-cased), code numbers and table names; or the error
// number that ends the run: 5 for a missing field, 6 or 13 for a code field.
struct TailRequest {
  ConversionRequest request;
  ErrorNumber error = 0;
};
TailRequest RequestFromTail(std::string_view typed);

// The code number of a code field, or of the code name it holds (0, a
// table file, for a field that reads as no number); the error number (6 or
// 13) of a field that has neither.
ErrorNumber ReadCodeNumber(std::string_view field, CodeNumber& code);

// The code numbers and table names of the request's code fields, the source
// side first; the error number of the first field without a code number.
ErrorNumber ReadCodeNumbers(ConversionRequest& request);

}  // namespace kaldo
