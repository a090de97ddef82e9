// The command tail read into a conversion request: an error of its own, or
// four fields taken from the tail as typed, names without outer blanks and
// shown upper-cased, code numbers as the number reader gives them.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/main_flow_testing.h"
#include "base/ascii.h"
#include "fuzz/fuzz_check.h"
#include "words/number_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const kaldo::TailRequest parsed = kaldo::RequestFromTail(typed);
  FUZZ_CHECK(parsed.error == 0 || parsed.error == 5 || parsed.error == 6 || parsed.error == 13);
  std::size_t commas = 0;
  for (const char c : typed) commas += c == ',';
  FUZZ_CHECK((parsed.error == 5) == (commas < 3));
  if (parsed.error == 5) return 0;
  const kaldo::ConversionRequest& request = parsed.request;
  for (const std::string* name : {&request.sourceName, &request.destinationName}) {
    FUZZ_CHECK(name->find(',') == std::string::npos);
    FUZZ_CHECK(name->empty() || (name->front() != ' ' && name->back() != ' '));
    FUZZ_CHECK(typed.find(*name) != std::string_view::npos);
  }
  FUZZ_CHECK(request.sourceShown == kaldo::UpperCased(request.sourceName));
  FUZZ_CHECK(request.destinationShown == kaldo::UpperCased(request.destinationName));
  FUZZ_CHECK(request.sourceCodeField.find(',') == std::string::npos);
  FUZZ_CHECK(request.destinationCodeField.find(',') == std::string::npos);
  if (parsed.error != 0) return 0;
  const kaldo::NumberValue source = kaldo::ReadNumberValue(request.sourceCodeField);
  const kaldo::NumberValue destination = kaldo::ReadNumberValue(request.destinationCodeField);
  FUZZ_CHECK(source.error == 0 && destination.error == 0);
  FUZZ_CHECK(kaldo::RoundToCodeNumber(source.value).code == request.sourceCode);
  FUZZ_CHECK(kaldo::RoundToCodeNumber(destination.value).code == request.destinationCode);
  return 0;
}
