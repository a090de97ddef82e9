/*
 * Gives a file name two forms: an upper-cased absolute path built from text alone, for comparing
 * names, and a spelling found by searching directories. The first looks up no component, so
 * symbolic links stay unresolved in it. The second walks the name from the left, each directory in
 * its found spelling serving to search for the next component.
 */
#include "names/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/ascii.h"

namespace kaldo {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Exists(const std::string& path) {
  // lstat does not follow a link, so a dangling one exists too.
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The entry of the directory that matches the component ignoring ASCII case:
// the upper-cased spelling if there is one, else the first in byte order.
std::string FindIgnoringCase(const std::string& directory, std::string_view component) {
  DIR* entries = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be read counts as one without a match.
  if (entries == nullptr) return {};
  const std::string upper = UpperCased(component);
  std::string found;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view entryName = entry->d_name;
    if (!SameIgnoringCase(entryName, component)) continue;
    if (entryName == upper) {
      found = upper;
      break;
    }
    // readdir gives entries in no set order; keeping the smallest makes the choice repeatable.
    if (found.empty() || entryName < found) found = entryName;
  }
  closedir(entries);
  return found;
}

}  // namespace

CanonicalName CanonicalPath(std::string_view name, const Site& site) {
  const auto refused = [&site](ErrorNumber number) { return CanonicalName{{}, {number, site}}; };
  if (name.size() >= 2 && name[1] == ':') return refused(68);  // no drives here
  std::string path;
  if (!IsSeparator(name[0])) {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return refused(68);
    path = UpperCased(current);
    std::free(current);
    // Each component brings its own slash, so the root is held as an empty path; otherwise "a"
    // there would give "//A".
    if (path == "/") path.clear();
  }
  if (name.size() > PATH_MAX) return refused(64);
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return refused(64);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool last = end == name.size();
    if (component.size() > NAME_MAX) return refused(64);
    if (component == "..") {
      // A path that is not empty starts with a slash, so one is found: "/A/B" becomes "/A", and
      // "/A" becomes empty, the root.
      if (!path.empty()) path.erase(path.find_last_of('/'));
    } else if (!component.empty() && component != ".") {
      if (last && component.find_first_of("*?") != std::string_view::npos) return refused(64);
      path += '/';
      path += UpperCased(component);
    }
    if (last) break;
    start = end + 1;
  }
  return {path.empty() ? "/" : path, {}};
}

std::string MatchSpelling(std::string_view given) {
  std::string name(given);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (Exists(name)) return name;
  std::string path;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view component = std::string_view(name).substr(start, end - start);
    std::string candidate = path + std::string(component);
    // Empty components, "." and ".." are kept unsearched, so leading and doubled slashes survive.
    if (!component.empty() && component != "." && component != ".." && !Exists(candidate)) {
      const std::string found = FindIgnoringCase(path, component);
      // With only "DOCS" on disk, "docs/New.txt" ends here as "DOCS/New.txt".
      if (found.empty()) return path + name.substr(start);
      candidate = path + found;
    }
    path = candidate;
    if (end == name.size()) return path;
    path += '/';
    start = end + 1;
  }
}

std::string DestinationSpelling(std::string_view given) {
  std::string name(given);
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return name;
  // For "/out.txt" the part before the slash is empty and stays so, giving "/out.txt" again.
  return MatchSpelling(std::string_view(name).substr(0, slash)) + name.substr(slash);
}

}  // namespace kaldo
