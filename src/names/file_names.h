// File names as Linux takes them: the form that tells whether two names mean
// one file, and the spelling the file system knows.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

namespace kaldo {

// The upper-cased absolute path with "." and ".." resolved, used to tell
// whether two names mean one file ("/.." stays at the root). Refused, as a
// failure at site: a drive letter (68), a byte below 20h, a wildcard in the
// last component, a component or a whole name longer than the system takes
// (64). The checks look at the name as given, never at the current directory
// it is joined to.
struct CanonicalName {
  std::string path;
  Failure failure;
};
CanonicalName CanonicalPath(std::string_view name, const Site& site);

// The spelling the file system knows: the name as given when it exists, else
// each component that does not exist as given matched ignoring ASCII case.
// Where no entry matches, the rest stays as given, so a new file gets the
// given name. A "\" is taken as a "/".
std::string MatchSpelling(std::string_view name);

// The spelling of a destination: its directories matched as MatchSpelling
// matches them, its last component as given, so that an existing file is
// written only under the spelling given and any other makes a new file.
std::string DestinationSpelling(std::string_view name);

}  // namespace kaldo
