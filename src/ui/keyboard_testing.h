// For tests: a single key polled as the confirmation step polls it.
#pragma once

#include <optional>
#include <string>

namespace kaldo {

// A waiting key as 0, 1 or 2 bytes, without waiting and without echo; none
// once the input has ended, or at an ending signal.
std::optional<std::string> PollKey();

}  // namespace kaldo
