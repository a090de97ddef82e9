// A system call retried while a signal interrupts it (EINTR), never reported.
#pragma once

#include <cerrno>

#include "base/signals.h"

namespace kaldo {

// Stop: the call gives up while an ending signal is pending, failing with
// EINTR, so that its caller hands the signal up. Ignore: the end sequence
// itself is making the call.
enum class OnSignal { Stop, Ignore };

// The result of `call()`, made again as long as it fails with EINTR; each
// time a pending signal is looked at as `onSignal` says.
template <typename Call>
auto RetryInterrupted(Call call, OnSignal onSignal = OnSignal::Stop) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    if (onSignal == OnSignal::Stop && EndingSignalPending()) return result;
  }
}

}  // namespace kaldo
