#include "io/plain_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/errno_map.h"
#include "base/retry.h"
#include "base/signals.h"
#include "base/standard_handles.h"
#include "ui/console.h"

namespace kaldo {
namespace {

bool IsCharacterDevice(int handle) {
  struct stat status {};
  return fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

ErrorNumber WritePlainText(std::string_view text) {
  // A reader that has gone (a pipe into head) ends the program as it ends
  // any filter.
  EndOnBrokenPipe();
  return WriteReportText(STDOUT_FILENO, text);
}

Failure WriteFinalPlainText(std::string_view text) {
  if (WritePlainText(text) != 52) return {};
  // The report goes to standard error alone.
  OpenFilterConsole();
  // The report names this place, the one it has always named (a location
  // stays where it was).
  return {52, Site::current(), "-", {}};
}

ErrorNumber WriteReportText(int descriptor, std::string_view text) {
  const int handle = StandardHandle(descriptor);
  while (!text.empty()) {
    const ssize_t written = RetryInterrupted([&] { return write(handle, text.data(), text.size()); }, OnSignal::Ignore);
    if (written < 0 && errno == EPIPE) gPendingSignal = SIGPIPE;
    // A write that stores nothing is as a short write: disk full.
    if (written <= 0) return TransferError(IsCharacterDevice(handle), written < 0 ? errno : ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool StandardErrorIsTerminal() { return isatty(StandardHandle(STDERR_FILENO)) == 1; }

}  // namespace kaldo
