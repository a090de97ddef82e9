// A fault shim for end-to-end tests, loaded into the program with LD_PRELOAD.
// It makes one call on one file go wrong, as a full disk, a file-size limit
// or a signal would:
//
//   KALDO_FAULT_PATH=/abs/path/of/the/file   (or /abs/path/prefix*: every file it starts)
//   KALDO_FAULT="write 3 enospc"   (the call, which of its calls on that file, what happens)
//
// What happens, from that call on:
//   enospc, efbig, eio, eperm, erofs
//                  the call and every later one fails with that errno (write,
//                  ftruncate; eio also read, as a bad sector would)
//   short          the call stores half its bytes, every later one fails with ENOSPC
//   half           the call stores half its bytes, later ones are made as asked (write)
//   signal         SIGTERM is raised and the call returns EINTR, doing nothing
//   part           SIGTERM is raised and the call stores half its bytes (write only)
//   raise          SIGTERM is raised, then the call is made as asked
// Calls on other files, and on that file before the one named, are made as asked.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The actions that make a call fail with an errno, and that errno.
struct Failure {
  const char* action;
  int error;
};
constexpr Failure kFailures[] = {{"enospc", ENOSPC}, {"efbig", EFBIG}, {"eio", EIO}, {"eperm", EPERM}, {"erofs", EROFS}};

// The errno of an action that makes the call fail; 0 for another action.
int FailureError(const char* action) {
  for (const Failure& failure : kFailures)
    if (strcmp(action, failure.action) == 0) return failure.error;
  return 0;
}

struct Fault {
  char call[16] = "";
  long number = 0;
  char action[16] = "";
  const char* path = nullptr;
  long seen = 0;  // calls of that kind on the file so far
};

Fault& TheFault() {
  static Fault fault = [] {
    Fault read;
    const char* text = getenv("KALDO_FAULT");
    read.path = getenv("KALDO_FAULT_PATH");
    if (text == nullptr || sscanf(text, "%15s %ld %15s", read.call, &read.number, read.action) != 3)
      read.path = nullptr;
    return read;
  }();
  return fault;
}

bool IsTheFile(int fd) {
  const Fault& fault = TheFault();
  if (fault.path == nullptr) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t size = readlink(link, target, sizeof target - 1);
  if (size < 0) return false;
  target[size] = '\0';
  // A path ending in "*" names every file whose path starts with the rest.
  const size_t length = strlen(fault.path);
  if (length > 0 && fault.path[length - 1] == '*') return strncmp(target, fault.path, length - 1) == 0;
  return strcmp(target, fault.path) == 0;
}

// The action for this call, or nullptr when it is to be made as asked.
const char* ActionFor(const char* call, int fd) {
  Fault& fault = TheFault();
  if (strcmp(call, fault.call) != 0 || !IsTheFile(fd)) return nullptr;
  ++fault.seen;
  if (fault.seen < fault.number) return nullptr;
  const bool lasting = FailureError(fault.action) != 0 || strcmp(fault.action, "short") == 0;
  if (fault.seen > fault.number && !lasting) return nullptr;
  if (fault.seen > fault.number && strcmp(fault.action, "short") == 0) return "enospc";
  return fault.action;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Failed(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const char* action = ActionFor("write", fd);
  if (action == nullptr) return real(fd, bytes, count);
  if (FailureError(action) != 0) return Failed(FailureError(action));
  if (strcmp(action, "short") == 0 || strcmp(action, "half") == 0) return real(fd, bytes, count / 2);
  raise(SIGTERM);
  if (strcmp(action, "signal") == 0) return Failed(EINTR);
  return real(fd, bytes, strcmp(action, "part") == 0 ? count / 2 : count);
}

extern "C" ssize_t read(int fd, void* bytes, size_t count) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  const char* action = ActionFor("read", fd);
  if (action == nullptr) return real(fd, bytes, count);
  if (strcmp(action, "eio") == 0) return Failed(EIO);
  raise(SIGTERM);
  if (strcmp(action, "signal") == 0) return Failed(EINTR);
  return real(fd, bytes, count);
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto real = Next<int (*)(int, off_t)>("ftruncate");
  const char* action = ActionFor("ftruncate", fd);
  if (action == nullptr) return real(fd, length);
  if (FailureError(action) != 0) return Failed(FailureError(action));
  raise(SIGTERM);
  if (strcmp(action, "signal") == 0) return Failed(EINTR);
  return real(fd, length);
}
