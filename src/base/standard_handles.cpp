#include "base/standard_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace kaldo {
namespace {

// Which of the descriptors 0, 1 and 2 were closed when the program started.
std::array<bool, 3> gClosedAtStart{};

}  // namespace

void OpenClosedStandardDescriptors() {
  // open takes the lowest free number: the closed one, those below it being open.
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) < 0 && errno == EBADF) {
      gClosedAtStart[static_cast<std::size_t>(standard)] = true;
      open("/dev/null", O_RDWR);
    }
  }
}

int StandardHandle(int descriptor) {
  return gClosedAtStart[static_cast<std::size_t>(descriptor)] ? -1 : descriptor;
}

}  // namespace kaldo
