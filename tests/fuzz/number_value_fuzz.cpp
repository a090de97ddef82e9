// The number reader on any code field: an error of its own or a finite value,
// which rounds to a code number within half a unit, or to "Overflow".
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "words/number_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const kaldo::NumberValue number = kaldo::ReadNumberValue(field);
  FUZZ_CHECK(number.error == 0 || number.error == 6 || number.error == 13);
  FUZZ_CHECK(std::isfinite(number.value));
  if (number.error != 0) return 0;
  const kaldo::CodeNumberValue code = kaldo::RoundToCodeNumber(number.value);
  FUZZ_CHECK(code.error == 0 || code.error == 6);
  if (code.error == 0) FUZZ_CHECK(std::fabs(number.value - code.code) <= 0.5);
  // Up to nine plain digits are the number they spell.
  if (size > 0 && size <= 9 && field.find_first_not_of("0123456789") == std::string_view::npos)
    FUZZ_CHECK(number.value == std::atof(std::string(field).c_str()));
  return 0;
}
