#include "base/signals.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace kaldo {

SignalFlag gPendingSignal{0};
SignalFlag gTerminalSignal{0};

namespace {

SignalFlag gStopSignal{0};
SignalFlag gContinued{0};
SignalFlag gResized{0};

// The signals sent from outside whose default action ends the process. The
// fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT)
// keep their default: a handler that returns would meet the fault again.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void RecordEnd(int number) { gPendingSignal = number; }
extern "C" void RecordStop(int number) {
  gStopSignal = number;
  gTerminalSignal = 1;
}
extern "C" void RecordContinue(int) {
  gContinued = 1;
  gTerminalSignal = 1;
}
extern "C" void RecordResize(int) {
  gResized = 1;
  gTerminalSignal = 1;
}

// No restart: a blocked read or wait returns and the signal is seen.
void Watch(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(number, &action, nullptr);
}

// Calls `act` with each signal that ends the run.
template <typename Act>
void ForEachEndingSignal(Act act) {
  for (int number : kEndingSignals) act(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) act(number);
}

}  // namespace

void WatchEndingSignals() {
  ForEachEndingSignal([](int number) { Watch(number, RecordEnd); });
  // A closed pipe on standard output loses that output; the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write fail ("Disk full") instead of killing.
  std::signal(SIGXFSZ, SIG_IGN);
}

void WatchSignals() {
  WatchEndingSignals();
  for (int number : kStopSignals) Watch(number, RecordStop);
  Watch(SIGCONT, RecordContinue);
  Watch(SIGWINCH, RecordResize);
}

void BlockEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  ForEachEndingSignal([&](int number) { sigaddset(&ending, number); });
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void WatchBrokenPipe() { Watch(SIGPIPE, RecordEnd); }

void EndOnBrokenPipe() { std::signal(SIGPIPE, SIG_DFL); }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

int TakeStopSignal() {
  return gStopSignal.exchange(0);
}

bool TakeContinued() {
  return gContinued.exchange(0) != 0;
}

bool TakeResized() {
  return gResized.exchange(0) != 0;
}

void StopBy(int number) {
  // Raised with its default action and unblocked, the signal stops the
  // process here (a process group that no shell watches is not stopped).
  std::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  Watch(number, RecordStop);
}

}  // namespace kaldo
