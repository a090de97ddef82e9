// Signals from outside the program. A handler only records the signal; the
// program acts on it at the next check (every line, every block read or
// written, and every interrupted wait), where no state is half changed.
#pragma once

#include <csignal>

namespace kaldo {

// SIGINT, SIGTERM and SIGHUP end the run as the normal end does, then by the
// same signal. SIGPIPE and SIGXFSZ are ignored: the failing write reports.
void WatchSignals();

// The signal recorded and not yet acted on; 0 for none.
extern volatile std::sig_atomic_t gPendingSignal;

// Ends the run by the pending signal; defined with the end sequence.
[[noreturn]] void EndOnSignal();

inline void EndIfSignalled() {
  if (gPendingSignal != 0) EndOnSignal();
}

}  // namespace kaldo
