// The first bytes of a file or of standard input, read to tell their code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace kaldo {

// How much of a file the code guess looks at.
inline constexpr std::size_t kSampleSize = std::size_t{1} << 20;

// The first kSampleSize bytes of the file (all of a shorter one; of a pipe
// what comes until then or its end), or the error number that reading it
// met (kEndingSignal where a pending signal stopped it). "-" is standard
// input, refused with 54 when it is a terminal, 52 when it was closed at
// start.
struct Sample {
  std::string bytes;
  ErrorNumber error = 0;
};
Sample ReadSample(std::string_view name);

}  // namespace kaldo
