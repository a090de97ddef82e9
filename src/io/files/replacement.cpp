#include "io/files/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/errno_map.h"
#include "base/retry.h"
#include "base/signals.h"
#include "io/block_io.h"
#include "io/block_size.h"
#include "io/files/path_parts.h"

namespace kaldo {
namespace {

// A temporary's name: "." NAME kMark and kRandomSize letters and digits.
constexpr std::string_view kMark = ".kaldo-";
constexpr std::size_t kRandomSize = 6;
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestKept = kLongestName - 1 - kMark.size() - kRandomSize;

// The letters and digits that stand for the random part.
constexpr std::string_view kRandomLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Copied at most at once, so that a pending signal is looked at between.
constexpr std::size_t kCopyStep = std::size_t{8} << 20;

Failure Failed(ErrorNumber number, const std::string& name, const Site& site = Site::current()) {
  return {number, site, name};
}

// ".NAME.kaldo-" for the last component NAME, cut before a byte that
// continues a UTF-8 character so that the whole name fits.
std::string TemporaryPrefix(std::string_view name) {
  if (name.size() > kLongestKept) {
    std::size_t cut = kLongestKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return "." + std::string(name) + std::string(kMark);
}

// The temporary's path beside `path`, ending in kRandomSize "X" to be made
// random.
std::string TemporaryTemplate(const std::string& path) {
  return std::string(DirectoryPart(path)) + TemporaryPrefix(LastComponent(path)) + std::string(kRandomSize, 'X');
}

// Puts random letters in place of the "X" at the end of the template.
void MakeRandom(std::string& name) {
  std::array<unsigned char, kRandomSize> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
  }
  for (std::size_t i = 0; i < kRandomSize; ++i)
    name[name.size() - kRandomSize + i] = kRandomLetters[random[i] % kRandomLetters.size()];
}

// Makes something under a temporary name beside `path` (`make` returns 0,
// or -1 with errno), then renames it over `path`, so that the name never
// goes missing.
template <typename Make>
Failure ReplaceByRename(const std::string& path, Make make) {
  std::string temporary = TemporaryTemplate(path);
  for (int attempt = 0;; ++attempt) {
    MakeRandom(temporary);
    if (make(temporary.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 100) return Failed(OpenError(errno, true, temporary), path);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failed(TransferError(false, error), path);
  }
  return {};
}

// A change of owner or group that the file system or the user's rights
// refuse (EINVAL: an id that the user namespace cannot map).
bool OwnerRefused(int error) { return error == EPERM || error == EINVAL; }

Failure CopyStatus(const Replacement& replacement, const struct stat& original) {
  const int handle = replacement.handle;
  if (fchown(handle, original.st_uid, original.st_gid) != 0) {
    if (!OwnerRefused(errno)) return Failed(TransferError(false, errno), replacement.target);
    if (fchown(handle, static_cast<uid_t>(-1), original.st_gid) != 0 && !OwnerRefused(errno))
      return Failed(TransferError(false, errno), replacement.target);
  }
  // After the owner: a change of owner clears the set-user-ID bits.
  if (fchmod(handle, original.st_mode & 07777) != 0) return Failed(TransferError(false, errno), replacement.target);
  const std::array<timespec, 2> times{original.st_atim, original.st_mtim};
  if (futimens(handle, times.data()) != 0) return Failed(TransferError(false, errno), replacement.target);
  return {};
}

// Links the target to the backup name; an existing backup is replaced by
// that link, unless it is the target's file already.
Failure KeepOriginal(const std::string& target, const std::string& backup) {
  if (link(target.c_str(), backup.c_str()) == 0) return {};
  if (errno != EEXIST) return Failed(OpenError(errno, true, backup), backup);
  struct stat original {}, kept {};
  if (lstat(target.c_str(), &original) == 0 && lstat(backup.c_str(), &kept) == 0 && SameInode(original, kept))
    return {};
  return ReplaceByRename(backup, [&](const char* name) { return link(target.c_str(), name); });
}

// Whether copy_file_range cannot copy between these handles at all.
bool CopyUnsupported(int error) { return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

Failure CopyByBlocks(int sourceHandle, const Replacement& replacement) {
  std::string block;
  for (;;) {
    block.clear();
    const ErrorNumber readError = ReadUpTo(sourceHandle, false, kBlockSize, block);
    if (readError != 0) return Failed(readError, replacement.target);
    if (block.empty()) return {};
    for (std::size_t sent = 0; sent < block.size();) {
      const ssize_t written =
          RetryInterrupted([&] { return write(replacement.handle, block.data() + sent, block.size() - sent); });
      if (written < 0) return Failed(TransferError(false, errno), replacement.target);
      sent += static_cast<std::size_t>(written);
    }
  }
}

Checked<std::string> ReadLink(const std::string& link) {
  Checked<std::string> read;
  struct stat status {};
  const bool sized = lstat(link.c_str(), &status) == 0 && status.st_size > 0;
  std::size_t size = sized ? static_cast<std::size_t>(status.st_size) : 64;
  for (;;) {
    read.value.resize(size + 1);
    const ssize_t got = readlink(link.c_str(), read.value.data(), read.value.size());
    if (got < 0) {
      read.failure = Failed(OpenError(errno, false, link), link);
      return read;
    }
    if (static_cast<std::size_t>(got) <= size) {
      read.value.resize(static_cast<std::size_t>(got));
      return read;
    }
    size *= 2;
  }
}

// Whether the temporary's name still leads to the file open at its handle.
bool StillNamed(const Replacement& replacement) {
  struct stat opened {}, named {};
  return fstat(replacement.handle, &opened) == 0 && lstat(replacement.temporary.c_str(), &named) == 0 &&
         SameInode(opened, named);
}

}  // namespace

Checked<Replacement> BeginReplacement(const std::string& target) {
  Checked<Replacement> begun;
  Replacement& replacement = begun.value;
  replacement.target = target;
  const std::string pattern = TemporaryTemplate(target);
  // Another run that clears leftovers may remove a temporary in the moment
  // between its creation and its lock: then it is made again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    replacement.handle = RetryInterrupted([&] {
      replacement.temporary = pattern;
      return mkostemp(replacement.temporary.data(), O_CLOEXEC);
    });
    if (replacement.handle < 0) {
      begun.failure = Failed(OpenError(errno, true, target), target);
      replacement.temporary.clear();
      return begun;
    }
    if (RetryInterrupted([&] { return flock(replacement.handle, LOCK_EX); }) != 0) {
      begun.failure = Failed(TransferError(false, errno), target);
      AbandonReplacement(replacement);
      return begun;
    }
    if (StillNamed(replacement)) return begun;
    close(std::exchange(replacement.handle, -1));
  }
  begun.failure = Failed(75, target);
  replacement.temporary.clear();
  return begun;
}

Checked<int> WritingHandle(Replacement& replacement) {
  Checked<int> writing{fcntl(replacement.handle, F_DUPFD_CLOEXEC, 0), {}};
  if (writing.value < 0) writing.failure = Failed(OpenError(errno, true, replacement.target), replacement.target);
  return writing;
}

Failure MakeDurable(Replacement& replacement) {
  if (RetryInterrupted([&] { return fsync(replacement.handle); }) != 0)
    return Failed(TransferError(false, errno), replacement.target);
  return {};
}

Failure SyncFileSystem(int handle) {
  if (RetryInterrupted([&] { return syncfs(handle); }) != 0) return Failed(TransferError(false, errno), {});
  return {};
}

Failure FinishReplacement(Replacement& replacement, const struct stat& original, std::string_view suffix) {
  if (Failure failed = CopyStatus(replacement, original); failed.number != 0) return failed;
  if (!suffix.empty()) {
    if (Failure failed = KeepOriginal(replacement.target, replacement.target + std::string(suffix)); failed.number != 0)
      return failed;
  }
  if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
    return Failed(TransferError(false, errno), replacement.target);
  replacement.temporary.clear();
  close(std::exchange(replacement.handle, -1));
  return {};
}

void AbandonReplacement(Replacement& replacement) {
  // Removed while still locked, so that no other run takes it for a leftover.
  if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
  replacement.temporary.clear();
  if (replacement.handle >= 0) close(std::exchange(replacement.handle, -1));
}

bool IsTemporaryName(std::string_view lastComponent) {
  if (lastComponent.size() < 2 + kMark.size() + kRandomSize || lastComponent.front() != '.') return false;
  const std::string_view random = lastComponent.substr(lastComponent.size() - kRandomSize);
  return lastComponent.substr(lastComponent.size() - kRandomSize - kMark.size(), kMark.size()) == kMark &&
         std::all_of(random.begin(), random.end(),
                     [](char c) { return kRandomLetters.find(c) != std::string_view::npos; });
}

namespace {

// Whether no live run holds the temporary at the path; removed then where
// `remove` says.
bool Abandoned(const std::string& path, bool remove) {
  if (!IsTemporaryName(LastComponent(path))) return false;
  const int handle = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  // The name must still be the file locked: a run that held it may have
  // renamed it over its target in the meantime.
  struct stat opened {}, named {};
  const bool removed = fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       flock(handle, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
                       SameInode(opened, named) && (!remove || unlink(path.c_str()) == 0);
  close(handle);
  return removed;
}

// The temporaries in the directory whose names start with the prefix.
std::vector<std::string> TemporariesStarting(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return found;
  const std::string joined = directory.empty() || directory.ends_with('/') ? directory : directory + "/";
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(prefix) && IsTemporaryName(name)) found.push_back(joined + std::string(name));
  }
  closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

bool RemoveIfAbandoned(const std::string& path) { return Abandoned(path, true); }

bool IsAbandoned(const std::string& path) { return Abandoned(path, false); }

std::vector<std::string> TemporariesBeside(const std::string& path) {
  const std::string prefix = TemporaryPrefix(LastComponent(path));
  std::vector<std::string> found = TemporariesStarting(std::string(DirectoryPart(path)), prefix);
  std::erase_if(found, [&](const std::string& name) {
    return LastComponent(name).size() != prefix.size() + kRandomSize;
  });
  return found;
}

std::vector<std::string> TemporariesIn(const std::string& directory) { return TemporariesStarting(directory, "."); }

Failure CopyInto(int sourceHandle, Replacement& replacement) {
  for (;;) {
    if (EndingSignalPending()) return Failed(kEndingSignal, replacement.target);
    const ssize_t copied = RetryInterrupted(
        [&] { return copy_file_range(sourceHandle, nullptr, replacement.handle, nullptr, kCopyStep, 0); });
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (!CopyUnsupported(errno)) return Failed(TransferError(false, errno), replacement.target);
    return CopyByBlocks(sourceHandle, replacement);
  }
}

Failure MakeDirectories(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? Failure() : Failed(76, path);
  std::size_t end = path.find_first_not_of('/');
  while (end != std::string::npos) {
    end = path.find('/', end);
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0777) != 0) {
      if (errno != EEXIST) return Failed(OpenError(errno, true, part), path);
      if (stat(part.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return Failed(76, path);
    }
    if (end != std::string::npos) end = path.find_first_not_of('/', end);
  }
  return {};
}

Failure CopySymbolicLink(const std::string& link, const std::string& newLink) {
  const Checked<std::string> content = ReadLink(link);
  if (content.failure.number != 0) return content.failure;
  if (symlink(content.value.c_str(), newLink.c_str()) == 0) return {};
  if (errno != EEXIST) return Failed(OpenError(errno, true, newLink), newLink);
  return ReplaceByRename(newLink, [&](const char* name) { return symlink(content.value.c_str(), name); });
}

}  // namespace kaldo
