#include "io/sample_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_map.h"
#include "base/retry.h"
#include "io/block_io.h"
#include "base/standard_handles.h"
#include "names/file_names.h"

namespace kaldo {

Sample ReadSample(std::string_view name) {
  Sample sample;
  const bool standardInput = name == "-";
  int handle = StandardHandle(STDIN_FILENO);
  if (standardInput) {
    if (handle < 0)
      sample.error = 52;  // closed at start: as a channel that is not open
    else if (isatty(handle))
      sample.error = 54;
    if (sample.error != 0) return sample;
  } else {
    if (name.empty()) {
      sample.error = 52;
      return sample;
    }
    const std::string path = MatchSpelling(name);
    handle = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (handle < 0) {
      sample.error = OpenError(errno, false, path);
      return sample;
    }
  }
  struct stat status {};
  if (fstat(handle, &status) != 0) {
    sample.error = 57;
  } else if (S_ISDIR(status.st_mode)) {
    sample.error = 75;
  } else {
    sample.error = ReadUpTo(handle, S_ISCHR(status.st_mode), kSampleSize, sample.bytes);
  }
  if (!standardInput) close(handle);
  return sample;
}

}  // namespace kaldo
