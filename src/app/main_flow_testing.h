// For tests: the command tail read into a conversion request, as the run
// reads it after the help tails.
#pragma once

#include <string_view>

#include "app/main_flow.h"

namespace kaldo {

// The request of a typed tail: its first four fields, names without outer
// blanks (shown upper-cased), code numbers and table names; or the error
// number that ends the run: 5 for a missing field, 6 or 13 for a code field.
struct TailRequest {
  ConversionRequest request;
  ErrorNumber error = 0;
};
TailRequest RequestFromTail(std::string_view typed);

}  // namespace kaldo
