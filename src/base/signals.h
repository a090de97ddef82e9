// Signals from outside the program. A handler only records the signal; the
// program acts on it at the next check (every line, every block read or
// written, and every interrupted wait), where no state is half changed.
#pragma once

#include <atomic>
#include <csignal>

#include "base/ending.h"

namespace kaldo {

// Every signal whose default action ends the process ends the run as the
// normal end does, then by the same signal. SIGTSTP, SIGTTIN and SIGTTOU give
// the terminal back and stop; SIGCONT and SIGWINCH make the terminal be
// followed again. SIGPIPE and SIGXFSZ are ignored: the failing write reports.
void WatchSignals();
// Only the ending signals as WatchSignals watches them, and SIGPIPE and
// SIGXFSZ ignored: a run that draws nothing and leaves stops to the system.
void WatchEndingSignals();
// The ending signals blocked on the calling thread (a worker), so that
// their handler runs on the thread that acts on them.
void BlockEndingSignals();

// A filter's output: SIGPIPE ends the run as the other ending signals do
// (sent from outside, the lines converted before it are written first); a
// write that meets EPIPE, the reader gone, ends it at once (the writer's
// part).
void WatchBrokenPipe();
// Plain answers: a write to a pipe whose reader has gone ends the program by
// SIGPIPE at once, as it ends any filter.
void EndOnBrokenPipe();
// Writes to a pipe whose reader has gone fail again instead (the report's
// own line on standard error).
void IgnoreBrokenPipe();

// Signal flags: atomics free of locks, so that a handler may set them and
// every thread read them.
using SignalFlag = std::atomic<int>;
static_assert(SignalFlag::is_always_lock_free);

// The ending signal recorded and not yet acted on; 0 for none.
extern SignalFlag gPendingSignal;
// Set with each stop, continue or resize recorded, until it is followed.
extern SignalFlag gTerminalSignal;

// Whether an ending signal is pending; if none, the stops, continues and
// resizes recorded are followed. Where the end is left to the caller.
inline bool EndingSignalPending() {
  if (gPendingSignal != 0) return true;
  if (gTerminalSignal != 0) FollowTerminalSignals();
  return false;
}

inline void EndIfSignalled() {
  if (EndingSignalPending()) EndOnSignal();
}

// Each recorded event, cleared as it is taken: the stop signal (0: none), a
// continue, a resize.
int TakeStopSignal();
bool TakeContinued();
bool TakeResized();
// Stops the program as the stop signal itself would, and watches it again
// once continued.
void StopBy(int number);

}  // namespace kaldo
