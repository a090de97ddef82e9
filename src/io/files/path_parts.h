// The parts of a path as the file system reads it, and whether two looks at
// files found one file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string_view>

namespace kaldo {

// The path up to and with its last slash; empty for a name alone.
constexpr std::string_view DirectoryPart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// What follows the last slash.
constexpr std::string_view LastComponent(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

constexpr bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kaldo
