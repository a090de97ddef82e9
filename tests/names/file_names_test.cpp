// The canonical form of a file name: the names refused come back as a
// failure at the caller's place, for the caller to report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "names/file_names.h"

namespace kaldo {
namespace {

// Checks CanonicalPath on names it accepts and names it refuses. Relative names are expected below
// the working directory, which this helper gives upper-cased. It returns an empty string for "/",
// so that appending "/SUB/FILE" does not double the slash, and it frees the buffer getcwd
// allocated once it is copied.
std::string CurrentDirectory() {
  char* current = getcwd(nullptr, 0);
  const std::string path = current;
  std::free(current);
  return path == "/" ? std::string() : UpperCased(path);
}

TEST(CanonicalPath, ResolvesDotsUpperCased) {
  struct Case {
    std::string name, path;
  };
  // In the first case "." is dropped and ".." takes b away; ".." at the root stays there.
  const Case cases[] = {
      {"/a/./b/../c.txt", "/A/C.TXT"}, {"\\x\\y", "/X/Y"}, {"/..", "/"}, {"/", "/"},
      {"sub/file", CurrentDirectory() + "/SUB/FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CanonicalName canonical = CanonicalPath(c.name, Site::current());
    EXPECT_EQ(canonical.failure.number, 0);
    EXPECT_EQ(canonical.path, c.path);
  }
}

TEST(CanonicalPath, RefusedNamesFailAtTheGivenPlace) {
  struct Case {
    std::string name;
    ErrorNumber number;
  };
  // The literal is split after \x1F because the b would otherwise be read as another hex digit.
  const Case cases[] = {
      {"c:x.txt", 68}, {"a\x1F" "b", 64}, {"sub/x*", 64}, {"../?", 64},
      {std::string(256, 'n'), 64}, {"/" + std::string(5000, 'd'), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    // Taken once, so the line compared below is the one passed in.
    const Site here = Site::current();
    const CanonicalName canonical = CanonicalPath(c.name, here);
    EXPECT_EQ(canonical.failure.number, c.number);
    EXPECT_EQ(canonical.failure.site.line(), here.line());
    EXPECT_STREQ(canonical.failure.site.file_name(), here.file_name());
    EXPECT_EQ(canonical.path, "");
  }
}

}  // namespace
}  // namespace kaldo
