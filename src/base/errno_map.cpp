#include "base/errno_map.h"

#include <sys/stat.h>

#include <cerrno>

namespace kaldo {
namespace {

// The numbers that mean the same for opens and transfers; 0 when none does.
ErrorNumber SharedError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return 70;
    case EMFILE:
    case ENFILE:
      return 67;
    case ENXIO:
    case ENODEV:
      return 68;
    case EIO:
      return 57;
    case ENAMETOOLONG:
    case ELOOP:
      return 64;
    case ENOTDIR:
      return 76;
    default:
      return 0;
  }
}

// Whether the directory that would hold the file is missing.
bool DirectoryMissing(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a/b" gives "a" and "b" gives "."; "/b" needs its own case, as the text before its slash is
  // empty.
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat status {};
  // ENOTDIR counts as missing too; after any other failure, such as EACCES, OpenError reports 53
  // for a read.
  return stat(directory.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

ErrorNumber OpenError(int error, bool writing, const std::string& path) {
  if (error == EINTR) return kEndingSignal;
  if (error == ENOENT) return writing || DirectoryMissing(path) ? 76 : 53;
  if (error == ENOSPC || error == EDQUOT) return 67;
  const ErrorNumber shared = SharedError(error);
  if (shared != 0) return shared;
  return writing ? 67 : 53;
}

ErrorNumber TransferError(bool characterDevice, int error) {
  // No descriptor: a standard stream closed at start, as a channel not open.
  if (error == EBADF) return 52;
  if (error == EINTR) return kEndingSignal;
  if (characterDevice) return 57;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return 61;
  const ErrorNumber shared = SharedError(error);
  return shared != 0 ? shared : 75;
}

}  // namespace kaldo
