// What file arguments name: the files below a directory in bytewise order of
// their whole paths, links not followed, unreadable directories reported;
// an argument looked at through a link; where directories and files lie.
#include "io/files/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/channel_fixture.h"

namespace kaldo {
namespace {

// Checks WalkTree, LiesWithin and SameFile against real files, links and modes made on disk. The
// fixture changes into a fresh directory for each test, so relative names such as "tree" and the
// paths built with dir_ name the same files. Walked cuts each entry down to a Found, so that a
// whole listing compares in one step. Sizes, link counts, errors and the argument flags are not
// part of Found and are checked on the TreeEntry itself.
class TreeWalkTest : public kaldo_test::ChannelTest {
 protected:
  // tree/ with files, links, a FIFO, a leftover temporary, an empty and a
  // deep directory.
  void MakeTree() {
    // The files are written first: the mkdir and link calls below need tree/ and b.txt to be
    // there.
    dir_.Write("tree/b.txt", "bb");
    dir_.Write("tree/a-c", "");
    dir_.Write("tree/sub/deep/file", "12345");
    dir_.Write("tree/.b.txt.kaldo-AbC123", "");
    ASSERT_EQ(mkdir("tree/empty", 0777), 0);
    ASSERT_EQ(mkdir("tree/a", 0777), 0);
    // A second name for b.txt, which gives both names a link count of 2.
    ASSERT_EQ(link("tree/b.txt", "tree/a/b"), 0);
    // The target is resolved from tree/a, so it leads to tree/b.txt.
    ASSERT_EQ(symlink("../b.txt", "tree/a/link"), 0);
    ASSERT_EQ(symlink("sub", "tree/dirlink"), 0);
    ASSERT_EQ(mkfifo("tree/fifo", 0600), 0);
  }
};

struct Found {
  std::string path;
  EntryKind kind;
  std::string relative;
  bool operator==(const Found&) const = default;
};

// Lets a failed comparison print readable entries; the kind appears as its number.
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.path << " " << static_cast<int>(found.kind) << " " << found.relative;
}

std::vector<Found> Walked(const std::string& argument, bool recursive) {
  std::vector<Found> found;
  for (const TreeEntry& entry : WalkTree(argument, recursive))
    found.push_back({entry.path, entry.kind, entry.relative});
  return found;
}

TEST_F(TreeWalkTest, ADirectoryGivesEveryEntryBelowItInTheOrderOfWholePaths) {
  MakeTree();
  // A trailing slash on the argument must not double the slash in the paths found.
  for (const std::string root : {"tree", "tree/"}) {
    SCOPED_TRACE(root);
    // "a-c" before "a/b": '-' is below '/'.
    const std::vector<Found> expected = {
        {"tree/.b.txt.kaldo-AbC123", EntryKind::kTemporary, ".b.txt.kaldo-AbC123"},
        {"tree/a-c", EntryKind::kRegular, "a-c"},
        {"tree/a/b", EntryKind::kRegular, "a/b"},
        {"tree/a/link", EntryKind::kSymbolicLink, "a/link"},
        {"tree/b.txt", EntryKind::kRegular, "b.txt"},
        {"tree/dirlink", EntryKind::kSymbolicLink, "dirlink"},
        {"tree/fifo", EntryKind::kOther, "fifo"},
        {"tree/sub/deep/file", EntryKind::kRegular, "sub/deep/file"},
    };
    // The directories a, empty and sub give no entry of their own. The link dirlink is listed
    // once, and sub's file does not appear again below it.
    EXPECT_EQ(Walked(root, true), expected);
  }
  // An absolute argument gives absolute paths in the same order, so index 2 is a/b and index 7 is
  // sub/deep/file.
  const std::vector<TreeEntry> entries = WalkTree(dir_.Path("tree"), true);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[2].path, dir_.Path("tree/a/b"));
  EXPECT_EQ(entries[2].links, 2u);
  EXPECT_EQ(entries[7].size, 5u);
  EXPECT_EQ(entries[7].links, 1u);
  for (const TreeEntry& entry : entries) {
    EXPECT_FALSE(entry.isArgument || entry.throughLink) << entry.path;
    EXPECT_EQ(entry.error, 0) << entry.path;
  }
}

TEST_F(TreeWalkTest, AnArgumentIsLookedAtThroughALink) {
  MakeTree();
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  struct Case {
    std::string argument;
    bool recursive;
    Found found;
    bool throughLink;
    int error;
  };
  // For an argument that is not walked, relative is its last component with any trailing slash
  // kept: "tree/empty/" gives "empty/". A link that leads nowhere still counts as looked through,
  // while a name that is not there at all does not.
  const Case cases[] = {
      {"tree/b.txt", false, {"tree/b.txt", EntryKind::kRegular, "b.txt"}, false, 0},
      {"tree/b.txt", true, {"tree/b.txt", EntryKind::kRegular, "b.txt"}, false, 0},
      {"tree/a/link", false, {"tree/a/link", EntryKind::kRegular, "link"}, true, 0},
      {"tree/fifo", true, {"tree/fifo", EntryKind::kOther, "fifo"}, false, 0},
      {"tree/sub", false, {"tree/sub", EntryKind::kDirectory, "sub"}, false, 0},
      {"tree/empty/", false, {"tree/empty/", EntryKind::kDirectory, "empty/"}, false, 0},
      {"dangling", false, {"dangling", EntryKind::kMissing, "dangling"}, true, ENOENT},
      {"nothing", true, {"nothing", EntryKind::kMissing, "nothing"}, false, ENOENT},
      {"tree/b.txt/x", false, {"tree/b.txt/x", EntryKind::kMissing, "x"}, false, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::vector<TreeEntry> entries = WalkTree(c.argument, c.recursive);
    // One entry even for a missing name, which makes the index 0 below valid.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ((Found{entries[0].path, entries[0].kind, entries[0].relative}), c.found);
    EXPECT_TRUE(entries[0].isArgument);
    EXPECT_EQ(entries[0].throughLink, c.throughLink);
    EXPECT_EQ(entries[0].error, c.error);
  }
  // The size is that of b.txt, 2 bytes, not the 8 characters of the link's text "../b.txt".
  EXPECT_EQ(WalkTree("tree/a/link", false)[0].size, 2u);
  // Walked recursively, an empty directory gives nothing, not even itself; without recursion it is
  // an entry, as in the cases above.
  EXPECT_EQ(Walked("tree/empty", true), std::vector<Found>{});
  // A directory argument that is a link is walked through it.
  EXPECT_EQ(Walked("tree/dirlink", true),
            (std::vector<Found>{{"tree/dirlink/deep/file", EntryKind::kRegular, "deep/file"}}));
}

TEST_F(TreeWalkTest, AnUnreadableDirectoryIsAnEntryWithItsError) {
  if (geteuid() == 0) GTEST_SKIP() << "needs a user other than root, whom file modes do not stop";
  dir_.Write("tree/a/x", "");
  dir_.Write("tree/locked/y", "");
  dir_.Write("tree/z", "");
  ASSERT_EQ(chmod("tree/locked", 0), 0);
  const std::vector<TreeEntry> entries = WalkTree("tree", true);
  // The mode is put back before the results are checked, since a failing ASSERT leaves the test at
  // once and would leave the directory locked.
  ASSERT_EQ(chmod("tree/locked", 0700), 0);
  // The walk goes on past the locked directory: z is still found, and only y, which lies inside,
  // is absent.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "tree/a/x");
  EXPECT_EQ(entries[1].path, "tree/locked");
  EXPECT_EQ(entries[1].kind, EntryKind::kDirectory);
  EXPECT_EQ(entries[1].error, EACCES);
  EXPECT_EQ(entries[2].path, "tree/z");
  // Now the argument itself cannot be listed, and it becomes the single entry.
  ASSERT_EQ(chmod("tree", 0), 0);
  const std::vector<TreeEntry> root = WalkTree("tree", true);
  ASSERT_EQ(chmod("tree", 0700), 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].error, EACCES);
}

TEST_F(TreeWalkTest, ADirectoryLiesWithinATreeAsTheFileSystemFindsIt) {
  dir_.Write("tree/sub/file.txt", "");
  dir_.Write("other/file.txt", "");
  ASSERT_EQ(symlink("tree/sub", "into"), 0);
  const std::string absolute = dir_.Path("tree/new");
  // The answer comes from where the path leads, not from its spelling: "into/new" is inside
  // through the link, while "tree/../other/new" begins with "tree" yet lies outside. The relation
  // runs one way, so tree is not within tree/sub, and a missing tree holds nothing.
  const struct {
    const char* dir;
    const char* tree;
    bool within;
  } cases[] = {
      {"tree", "tree", true},
      {"tree/sub/", "tree", true},
      {"tree/sub/new/deeper", "tree", true},  // not made yet
      {"tree/sub/file.txt/x", "tree", true},  // a file in the way
      {"into/new", "tree", true},
      {absolute.c_str(), "tree", true},
      {"other", "tree", false},
      {"other/new", "tree", false},
      {"tree/../other/new", "tree", false},
      {"new", "tree", false},
      {"tree", "tree/sub", false},
      {"tree", "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LiesWithin(c.dir, c.tree), c.within) << c.dir << " in " << c.tree;
}

TEST_F(TreeWalkTest, SameFileFollowsLinksToTheFile) {
  dir_.Write("f", "");
  dir_.Write("g", "");
  ASSERT_EQ(symlink("f", "link"), 0);
  ASSERT_EQ(link("f", "hard"), 0);
  // Hard links and different spellings of one path count as the same file. A missing name matches
  // nothing, not even itself.
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"f", "f", true},       {"f", "link", true},    {"hard", "f", true}, {"./f", dir_.Path("f"), true},
      {"f", "g", false},      {"f", "missing", false}, {"missing", "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace kaldo
