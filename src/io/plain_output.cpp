#include "io/plain_output.h"

#include <unistd.h>

#include "base/ending.h"
#include "base/retry.h"
#include "base/signals.h"

namespace kaldo {

void WritePlainText(std::string_view text) {
  // A reader that has gone (a pipe into head) ends the program as it ends
  // any filter.
  EndOnBrokenPipe();
  while (!text.empty()) {
    const ssize_t written =
        RetryInterrupted([&] { return write(STDOUT_FILENO, text.data(), text.size()); }, OnSignal::Ignore);
    if (written <= 0) break;  // nowhere to write it
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void EndWithPlainText(std::string_view text) {
  WritePlainText(text);
  _exit(kExitNormal);
}

}  // namespace kaldo
