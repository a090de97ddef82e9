#include "io/files/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "io/files/path_parts.h"
#include "io/files/replacement.h"

namespace kaldo {
namespace {

void Describe(TreeEntry& entry, const struct stat& status, std::string_view name) {
  if (S_ISREG(status.st_mode))
    entry.kind = IsTemporaryName(name) ? EntryKind::kTemporary : EntryKind::kRegular;
  else if (S_ISDIR(status.st_mode))
    entry.kind = EntryKind::kDirectory;
  else if (S_ISLNK(status.st_mode))
    entry.kind = EntryKind::kSymbolicLink;
  else
    entry.kind = EntryKind::kOther;
  entry.size = static_cast<std::uint64_t>(status.st_size);
  entry.links = status.st_nlink;
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
}

TreeEntry EntryAt(std::string path, std::size_t relativeStart) {
  TreeEntry entry;
  entry.relative = path.substr(relativeStart);
  entry.path = std::move(path);
  return entry;
}

// The names in the directory open at `handle`, without "." and "..";
// false, errno set, when it cannot be read.
bool ListNames(int handle, std::vector<std::string>& names) {
  // The listing takes a handle of its own, so that its buffer goes before
  // the walk descends.
  const int listed = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
  if (listing == nullptr) {
    const int error = errno;
    if (listed >= 0) close(listed);
    errno = error;
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  closedir(listing);
  errno = error;
  return error == 0;
}

// Adds every entry below the directory open at `handle` (taken over), whose
// path is `prefix` (ending in "/"); each is looked at relative to the
// handle, so that a directory renamed meanwhile cannot lead elsewhere. The
// errno where the directory itself cannot be read, else 0.
int WalkDirectory(int handle, const std::string& prefix, std::size_t relativeStart, std::vector<TreeEntry>& entries) {
  std::vector<std::string> names;
  if (!ListNames(handle, names)) {
    const int error = errno;
    close(handle);
    return error;
  }
  for (const std::string& name : names) {
    std::string path = prefix + name;
    struct stat status {};
    if (fstatat(handle, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      TreeEntry missing = EntryAt(std::move(path), relativeStart);
      missing.error = errno;
      entries.push_back(std::move(missing));
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      TreeEntry entry = EntryAt(std::move(path), relativeStart);
      Describe(entry, status, name);
      entries.push_back(std::move(entry));
      continue;
    }
    const int below = openat(handle, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = below < 0 ? errno : WalkDirectory(below, path + "/", relativeStart, entries);
    if (error != 0) {
      TreeEntry unreadable = EntryAt(std::move(path), relativeStart);
      unreadable.kind = EntryKind::kDirectory;
      unreadable.error = error;
      entries.push_back(std::move(unreadable));
    }
  }
  close(handle);
  return 0;
}

// The path without slashes at its end ("/" stays).
std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The directory that holds the path, as written: "." for a name alone.
std::string Parent(std::string_view path) {
  const std::string_view directory = WithoutTrailingSlashes(DirectoryPart(WithoutTrailingSlashes(path)));
  return directory.empty() ? "." : std::string(directory);
}

}  // namespace

std::vector<TreeEntry> WalkTree(const std::string& argument, bool recursive) {
  std::vector<TreeEntry> entries;
  const std::string_view name = LastComponent(WithoutTrailingSlashes(argument));
  TreeEntry root = EntryAt(argument, WithoutTrailingSlashes(argument).size() - name.size());
  root.isArgument = true;
  struct stat status {};
  root.throughLink = lstat(argument.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  if (stat(argument.c_str(), &status) != 0) {
    root.error = errno;
  } else {
    Describe(root, status, name);
  }
  // A file named by the user is what it asks for, whatever its name.
  if (root.kind == EntryKind::kTemporary) root.kind = EntryKind::kRegular;
  if (root.kind != EntryKind::kDirectory || !recursive) {
    entries.push_back(std::move(root));
    return entries;
  }
  const int handle = open(argument.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string prefix = argument.ends_with('/') ? argument : argument + "/";
  root.error = handle < 0 ? errno : WalkDirectory(handle, prefix, prefix.size(), entries);
  if (root.error != 0) entries.push_back(std::move(root));
  entries.shrink_to_fit();
  std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  return entries;
}

bool LiesWithin(const std::string& dir, const std::string& tree) {
  struct stat treeStatus {}, status {};
  if (stat(tree.c_str(), &treeStatus) != 0) return false;
  std::string existing = dir;
  while (stat(existing.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::string parent = Parent(existing);
    if (parent == existing) return false;
    existing = std::move(parent);
  }
  // Up by ".." from the directory itself, so that links on its path count
  // as the file system follows them.
  int handle = open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (handle >= 0 && fstat(handle, &status) == 0) {
    if (SameInode(status, treeStatus)) {
      close(handle);
      return true;
    }
    const int parent = openat(handle, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat parentStatus {};
    const bool top = parent < 0 || fstat(parent, &parentStatus) != 0 || SameInode(parentStatus, status);
    close(handle);
    handle = parent;
    if (top) break;
  }
  if (handle >= 0) close(handle);
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameInode(first, second);
}

}  // namespace kaldo
