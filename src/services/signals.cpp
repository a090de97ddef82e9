#include "services/signals.h"

#include <signal.h>

#include <initializer_list>

namespace kaldo {

volatile std::sig_atomic_t gPendingSignal = 0;

namespace {
extern "C" void RecordSignal(int number) { gPendingSignal = number; }
}  // namespace

void WatchSignals() {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read returns and the signal is seen
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  // A closed pipe on standard output loses that output; the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write fail ("Disk full") instead of killing.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kaldo
