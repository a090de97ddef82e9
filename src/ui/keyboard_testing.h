// For tests: a single key polled as the confirmation step polls it.
#pragma once

#include <string>

namespace kaldo {

// A waiting key as 0, 1 or 2 bytes, without waiting and without echo.
std::string PollKey();

}  // namespace kaldo
