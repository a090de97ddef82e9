// What the file arguments name: a file, or with a directory every file
// below it, in a stable order; and where directories and files lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaldo {

enum class EntryKind : std::uint8_t {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kOther,      // a device, FIFO or socket
  kMissing,    // could not be looked at: `error` tells why (ENOENT: not there)
  kTemporary,  // a regular file named as a replacement's temporary
};

// A file as the walk found it.
struct TreeEntry {
  // The argument, and below a directory the argument joined with the path
  // below it by "/".
  std::string path;
  // The path below the directory argument; for the argument itself its last
  // component.
  std::string relative;
  EntryKind kind = EntryKind::kMissing;
  // The argument itself, not an entry found below it.
  bool isArgument = false;
  // An argument that is a symbolic link, looked at through it.
  bool throughLink = false;
  // The errno of a failed look at the entry, or of a directory that could
  // not be read; else 0.
  int error = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  // Which file it is: two entries with both the same are one file.
  std::uint64_t device = 0, inode = 0;
};

// The argument as one entry, looked at through a symbolic link; with
// `recursive` and a directory, every entry below it instead (links not
// followed, directories descended, a directory itself an entry only where it
// could not be read), ordered by whole paths bytewise.
std::vector<TreeEntry> WalkTree(const std::string& argument, bool recursive);

// Whether the directory is the tree or lies below it, as the file system
// finds it (through links); a directory not made yet by its nearest
// existing ancestor.
bool LiesWithin(const std::string& dir, const std::string& tree);

// Whether both names reach one file (through links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace kaldo
