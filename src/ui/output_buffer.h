// Output on its way to a sink: the bytes are gathered and handed on in large
// pieces, when the buffer is full or flushed.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kaldo {

// Takes every byte it is given; the tests give one that keeps them.
using ByteSink = void (*)(std::string_view bytes);

struct OutputBuffer {
  ByteSink sink;
  std::size_t used = 0;
  std::array<char, 65536> bytes{};
};

// Writes bytes to a file descriptor. Once a signal ends the run, a reader that
// does not take them within a moment loses them; a closed pipe or a terminal
// that went away loses them at once.
void WriteAll(int fd, std::string_view bytes);

void Flush(OutputBuffer& out);
// Any number of bytes: the buffer is handed on first when they do not fit.
void AppendLong(OutputBuffer& out, std::string_view data);
void AppendNumber(OutputBuffer& out, int value);

// Copies up to 16 bytes with fixed-size moves (two overlapping ones), which
// the compiler inlines: the progress items are that short.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + count - 2, from + count - 2, 2);
  } else if (count == 1) {
    *to = *from;
  }
}

inline void Append(OutputBuffer& out, std::string_view data) {
  if (data.size() <= 16 && out.bytes.size() - out.used >= 16) {
    CopyShort(out.bytes.data() + out.used, data.data(), data.size());
    out.used += data.size();
    return;
  }
  AppendLong(out, data);
}

}  // namespace kaldo
