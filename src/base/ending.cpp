/*
 * Sends each way of ending the run through one table of function pointers, which InstallEnding
 * fills. Until then every pointer is null, so an end called earlier aborts, while
 * FollowTerminalSignals merely does nothing.
 */
#include "base/ending.h"

#include <cstdlib>

namespace kaldo {
namespace {

EndingActions gActions{};

// An end that was not installed, or one that came back: nothing sensible is
// left to do.
[[noreturn]] void Unreachable() { std::abort(); }

}  // namespace

void InstallEnding(const EndingActions& actions) { gActions = actions; }

void FatalError(ErrorNumber number, const Site& site) {
  if (gActions.fatalError != nullptr) gActions.fatalError(number, site);
  Unreachable();
}

void EndIfFailed(const Failure& failure) {
  if (failure.number == 0) return;
  if (failure.number == kEndingSignal) EndOnSignal();
  // Without a name of its own, the failure leaves in place the name that an enclosing
  // NamedInReports has set.
  if (failure.name.empty()) FatalError(failure.number, failure.site);
  // Stays alive during the call below, so that the installed action can read both through
  // ReportedName and ReportedDetail.
  const NamedInReports inReports(failure.name, failure.detail);
  FatalError(failure.number, failure.site);
}

void EndOnSignal() {
  if (gActions.endOnSignal != nullptr) gActions.endOnSignal();
  Unreachable();
}

void EndOnBreak() {
  if (gActions.endOnBreak != nullptr) gActions.endOnBreak();
  Unreachable();
}

void EndProgram(int status) {
  if (gActions.endProgram != nullptr) gActions.endProgram(status);
  Unreachable();
}

void FollowTerminalSignals() {
  if (gActions.followTerminalSignals != nullptr) gActions.followTerminalSignals();
}

}  // namespace kaldo
