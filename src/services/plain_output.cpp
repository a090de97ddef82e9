/*
 * Writes a text straight to standard output, going on after short or interrupted writes, then ends
 * the process at once with the normal status.
 */
#include "services/plain_output.h"

#include <unistd.h>

#include <cerrno>

#include "services/program_end.h"

namespace kaldo {

void EndWithPlainText(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // nowhere to write it
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  _exit(kExitNormal);
}

}  // namespace kaldo
