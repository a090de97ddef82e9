#include "ui/output_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <utility>

#include "base/signals.h"

namespace kaldo {

void WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t count = bytes.size();
  while (count > 0) {
    const bool ending = gPendingSignal != 0;
    if (ending) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 100) != 1) return;
    }
    const ssize_t done = write(fd, data, ending ? std::min<std::size_t>(count, PIPE_BUF) : count);
    // Interrupted: written again; a pending ending signal makes the next
    // try wait at most 100 ms for the terminal, and the end it asks for is
    // decided by the caller's next check.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    data += done;
    count -= static_cast<std::size_t>(done);
  }
}

// The buffer is emptied before its bytes are handed on, so that an end by
// signal inside the sink never hands them on twice.
void Flush(OutputBuffer& out) {
  const std::size_t used = std::exchange(out.used, 0);
  if (used > 0) out.sink(std::string_view(out.bytes.data(), used));
}

void AppendLong(OutputBuffer& out, std::string_view data) {
  if (data.size() > out.bytes.size() - out.used) {
    Flush(out);
    // Flushed first, so earlier bytes stay ahead of these, which could not fit even an empty
    // buffer.
    if (data.size() > out.bytes.size()) {
      out.sink(data);
      return;
    }
  }
  std::memcpy(out.bytes.data() + out.used, data.data(), data.size());
  out.used += data.size();
}

void AppendNumber(OutputBuffer& out, int value) {
  // Room for the longest int, the 11 characters of -2147483648; to_chars adds no terminating zero.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendLong(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace kaldo
