// A system call retried while a signal interrupts it (EINTR), never reported.
#pragma once

#include <cerrno>

#include "base/signals.h"

namespace kaldo {

enum class OnSignal { Act, Ignore };

// The result of `call()`, made again as long as it fails with EINTR; each
// time a pending signal is acted on first, unless `onSignal` says not to
// (where the end sequence itself is making the call).
template <typename Call>
auto RetryInterrupted(Call call, OnSignal onSignal = OnSignal::Act) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    if (onSignal == OnSignal::Act) EndIfSignalled();
  }
}

}  // namespace kaldo
