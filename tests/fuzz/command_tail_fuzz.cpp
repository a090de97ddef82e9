// The command tail read into a conversion request: an error of its own, or
// four fields taken from the tail as typed, names without outer blanks and
// shown upper-cased, code numbers as the code names or the number reader
// give them, "?" or "auto" as the source code a guess.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "words/command_tail.h"
#include "base/ascii.h"
#include "fuzz/fuzz_check.h"
#include "words/code_names.h"
#include "words/number_value.h"

namespace {

// A code field holds a code name, or a number that gives the code.
void CheckCode(std::string_view field, kaldo::CodeNumber code) {
  if (const std::optional<kaldo::CodeNumber> named = kaldo::CodeOfName(field)) {
    FUZZ_CHECK(*named == code);
    return;
  }
  const kaldo::NumberValue number = kaldo::ReadNumberValue(field);
  FUZZ_CHECK(number.error == 0);
  FUZZ_CHECK(kaldo::RoundToCodeNumber(number.value).code == code);
}

}  // namespace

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
  FUZZ_CHECK(request.guessSource == kaldo::NamesTheGuess(request.sourceCodeField));
  if (!request.guessSource) CheckCode(request.sourceCodeField, request.sourceCode);
  CheckCode(request.destinationCodeField, request.destinationCode);
  return 0;
}
