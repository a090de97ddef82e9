// Replacing a file through a temporary beside it: the name holds the old or
// the new content, the new file takes the original's status, a suffix keeps
// the original, nothing is left behind; and the leftovers of a killed run.
#include "io/files/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/block_size.h"
#include "io/files/path_parts.h"
#include "support/channel_fixture.h"

namespace kaldo {
namespace {

class ReplacementTest : public kaldo_test::ChannelTest {};

// Uses lstat, so a symbolic link is described itself and not its target. On failure the test goes
// on with a status of all zeros.
struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The names in the directory, bytewise ordered.
std::vector<std::string> Listing(const std::string& directory = ".") {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  // A directory that can't be opened gives an empty list, the same as an empty directory.
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.emplace_back(entry->d_name);
  closedir(listing);
  // readdir promises no order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The handle from WritingHandle is closed here by its user, and the replacement stays usable for
// MakeDurable and FinishReplacement. A failed ASSERT leaves only this helper, so the calling test
// runs on.
void WriteThrough(Replacement& replacement, const std::string& bytes) {
  const Checked<int> writing = WritingHandle(replacement);
  ASSERT_EQ(writing.failure.number, 0);
  ASSERT_EQ(write(writing.value, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(close(writing.value), 0);
}

// Replaces the target with the bytes, taking the status of `original`.
void Replace(const std::string& target, const std::string& bytes, const struct stat& original,
             std::string_view suffix = {}) {
  Checked<Replacement> begun = BeginReplacement(target);
  ASSERT_EQ(begun.failure.number, 0);
  WriteThrough(begun.value, bytes);
  ASSERT_EQ(MakeDurable(begun.value).number, 0);
  ASSERT_EQ(FinishReplacement(begun.value, original, suffix).number, 0);
  // A finished replacement holds no handle and no name, which leaves a later AbandonReplacement
  // nothing to remove.
  EXPECT_EQ(begun.value.handle, -1);
  EXPECT_EQ(begun.value.temporary, "");
}

void SetTimes(const std::string& path, timespec accessed, timespec modified) {
  const timespec times[2] = {accessed, modified};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The inode and the change time are left out: a new file has its own inode, and a program can't
// set the change time directly.
void ExpectSameStatus(const struct stat& made, const struct stat& original) {
  EXPECT_EQ(made.st_mode, original.st_mode);
  EXPECT_EQ(made.st_uid, original.st_uid);
  EXPECT_EQ(made.st_gid, original.st_gid);
  EXPECT_EQ(made.st_atim.tv_sec, original.st_atim.tv_sec);
  EXPECT_EQ(made.st_atim.tv_nsec, original.st_atim.tv_nsec);
  EXPECT_EQ(made.st_mtim.tv_sec, original.st_mtim.tv_sec);
  EXPECT_EQ(made.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
}

TEST_F(ReplacementTest, TheTemporaryIsLockedBesideTheTargetAndTakesTheOriginalsStatus) {
  dir_.Write("sub/f.txt", "old");
  // Only root may give a file to another owner. For other users the comparison of owner and group
  // covers just their own ids.
  if (geteuid() == 0) {
    ASSERT_EQ(chown("sub/f.txt", 1234, 5678), 0);
  }
  // Comes after chown, which can clear the set-user-ID bit that 04751 contains.
  ASSERT_EQ(chmod("sub/f.txt", 04751), 0);
  SetTimes("sub/f.txt", {1000000000, 123456789}, {1200000000, 987654321});
  const struct stat original = StatusOf("sub/f.txt");

  Checked<Replacement> begun = BeginReplacement("sub/f.txt");
  ASSERT_EQ(begun.failure.number, 0);
  Replacement& replacement = begun.value;
  // A temporary in the target's own directory can be renamed over it, since a rename can't cross
  // file systems.
  EXPECT_EQ(DirectoryPart(replacement.temporary), "sub/");
  EXPECT_TRUE(LastComponent(replacement.temporary).starts_with(".f.txt.kaldo-")) << replacement.temporary;
  EXPECT_TRUE(IsTemporaryName(LastComponent(replacement.temporary)));
  // Until it is finished the new content is open to its owner only, whatever the original's mode
  // is.
  EXPECT_EQ(StatusOf(replacement.temporary).st_mode & 07777, 0600u);
  EXPECT_EQ(fcntl(replacement.handle, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // A flock lock belongs to the opening and not to the process, so a second opening in this same
  // test is refused like one from another run.
  const int other = open(replacement.temporary.c_str(), O_RDONLY);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);

  WriteThrough(replacement, "new");
  EXPECT_EQ(dir_.Read("sub/f.txt"), "old");
  ASSERT_EQ(MakeDurable(replacement).number, 0);
  ASSERT_EQ(FinishReplacement(replacement, original, "").number, 0);
  const struct stat made = StatusOf("sub/f.txt");  // before a read sets its access time
  // Another inode under the same name: the original was replaced, not rewritten.
  EXPECT_NE(made.st_ino, original.st_ino);
  ExpectSameStatus(made, original);
  EXPECT_EQ(dir_.Read("sub/f.txt"), "new");
  EXPECT_EQ(Listing("sub"), std::vector<std::string>{"f.txt"});

  AbandonReplacement(replacement);  // finished: nothing more happens
  EXPECT_EQ(dir_.Read("sub/f.txt"), "new");
}

TEST_F(ReplacementTest, ANewFileTakesTheSourcesStatus) {
  dir_.Write("source.txt", "text");
  ASSERT_EQ(chmod("source.txt", 0604), 0);
  SetTimes("source.txt", {1500000000, 1}, {1600000000, 999999999});
  const struct stat source = StatusOf("source.txt");
  // The directory has to exist beforehand, because BeginReplacement fails when it is missing.
  ASSERT_EQ(mkdir("out", 0777), 0);
  Replace("out/source.txt", "converted", source);
  ExpectSameStatus(StatusOf("out/source.txt"), source);
  EXPECT_EQ(dir_.Read("out/source.txt"), "converted");
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"source.txt"});
}

TEST_F(ReplacementTest, ASuffixKeepsTheOriginalFileBesideTheNewOne) {
  struct Case {
    const char* before;  // what f.txt.orig is before
    void (*make)();
  };
  // The link in the second case points nowhere and must be replaced, not followed. In the third
  // case both names are already one file, and a plain rename of one over the other would do
  // nothing and leave both names in place.
  const Case cases[] = {
      {"missing", [] {}},
      {"an older backup", [] { ASSERT_EQ(symlink("elsewhere", "f.txt.orig"), 0); }},
      {"the original itself", [] { ASSERT_EQ(link("f.txt", "f.txt.orig"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    dir_.Write("f.txt", "old");
    // Removes what the previous round kept, since symlink and link fail when the name exists.
    unlink("f.txt.orig");
    c.make();
    const struct stat original = StatusOf("f.txt");
    Replace("f.txt", "new", original, ".orig");
    EXPECT_EQ(dir_.Read("f.txt"), "new");
    EXPECT_EQ(dir_.Read("f.txt.orig"), "old");
    // The kept file is the original itself, not a copy of it.
    EXPECT_EQ(StatusOf("f.txt.orig").st_ino, original.st_ino);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"f.txt", "f.txt.orig"}));
  }
}

TEST_F(ReplacementTest, ALongNameIsCutAtACharacterSoThatTheTemporaryFits) {
  std::string cyrillic;
  // Each character takes two bytes, so the name has 250.
  for (int i = 0; i < 125; ++i) cyrillic += "\xD0\xB6";
  struct Case {
    std::string name;
    std::size_t kept;  // bytes of the name in the temporary's
  };
  const Case cases[] = {
      {cyrillic, 240},        // 241 would cut a character
      {"a" + cyrillic, 241},  // the longest that fits
      {"short", 5},
  };
  dir_.Write("plain", "");
  const struct stat plain = StatusOf("plain");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    Checked<Replacement> begun = BeginReplacement(c.name);
    ASSERT_EQ(begun.failure.number, 0);
    const std::string_view name = LastComponent(begun.value.temporary);
    // One dot, the kept bytes, then ".kaldo-" with six characters, which makes 13. A limit of 255
    // bytes leaves 241 for the name: the two-byte characters alone can only fill 240, and with the
    // "a" in front a character ends exactly at 241.
    EXPECT_EQ(name.size(), 1 + c.kept + 13);
    EXPECT_EQ(name.substr(1, c.kept), c.name.substr(0, c.kept));
    // The search shortens the name in the same way, or it would not find the temporary of a long
    // name.
    EXPECT_EQ(TemporariesBeside(c.name), std::vector<std::string>{std::string(name)});
    ASSERT_EQ(FinishReplacement(begun.value, plain, "").number, 0);
    EXPECT_TRUE(dir_.Exists(c.name));
  }
}

TEST_F(ReplacementTest, AbandoningLeavesTheTargetAsItWas) {
  dir_.Write("f.txt", "old");
  ASSERT_EQ(mkdir("d", 0777), 0);
  dir_.Write("d/inside", "");
  // Once with an existing target and once with one that must still be missing afterwards.
  for (const std::string target : {"f.txt", "new.txt"}) {
    Checked<Replacement> begun = BeginReplacement(target);
    ASSERT_EQ(begun.failure.number, 0);
    WriteThrough(begun.value, "new");
    AbandonReplacement(begun.value);
    // Abandoning a second time has no effect.
    AbandonReplacement(begun.value);
  }
  // A rename that fails (a directory in the way) leaves it for abandoning.
  Checked<Replacement> begun = BeginReplacement("d");
  ASSERT_EQ(begun.failure.number, 0);
  const Failure failed = FinishReplacement(begun.value, StatusOf("f.txt"), "");
  EXPECT_EQ(failed.number, 75);
  // The failure names the target and not the temporary.
  EXPECT_EQ(failed.name, "d");
  AbandonReplacement(begun.value);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"d", "f.txt"}));
  EXPECT_EQ(dir_.Read("f.txt"), "old");
  EXPECT_EQ(Listing("d"), std::vector<std::string>{"inside"});
}

TEST_F(ReplacementTest, BeginningFailsWithTheNumberOfTheCreation) {
  const Checked<Replacement> begun = BeginReplacement("missing/f.txt");
  EXPECT_EQ(begun.failure.number, 76);
  EXPECT_EQ(begun.failure.name, "missing/f.txt");
  // A failed beginning holds no handle, so there is nothing to finish or abandon.
  EXPECT_EQ(begun.value.handle, -1);
}

TEST_F(ReplacementTest, TemporaryNamesFollowTheirPattern) {
  // The pattern is a dot, a name that isn't empty, ".kaldo-" and exactly six letters or digits at
  // the very end. "..kaldo-AbC123" fails because nothing stands between its first two dots.
  const std::pair<const char*, bool> cases[] = {
      {".f.kaldo-AbC123", true},   {".f.txt.kaldo-000000", true}, {".a.b.kaldo-zzzzzz", true},
      {"f.kaldo-AbC123", false},   {"..kaldo-AbC123", false},      {".f.kaldo-AbC12", false},
      {".f.kaldo-AbC1234", false}, {".f.kaldo-AbC_23", false},  {".f.kaldo_AbC123", false},
      {".f.kaldo-AbC123.txt", false},
  };
  for (const auto& [name, temporary] : cases) EXPECT_EQ(IsTemporaryName(name), temporary) << name;
}

TEST_F(ReplacementTest, OnlyLeftoversThatNoRunHoldsAreRemoved) {
  dir_.Write(".f.txt.kaldo-AbC123", "left");
  dir_.Write(".g.kaldo-Zz9999", "held");
  dir_.Write("f.txt", "");
  // A directory and a symbolic link with names that fit the pattern: the name alone is not enough
  // for removal.
  ASSERT_EQ(mkdir(".d.kaldo-AAAAAA", 0777), 0);
  ASSERT_EQ(symlink("f.txt", ".l.kaldo-AAAAAA"), 0);
  Checked<Replacement> live = BeginReplacement("f.txt");
  ASSERT_EQ(live.failure.number, 0);
  // Plays another run that still holds its temporary. A handle opened for reading is enough for
  // flock.
  const int holder = open(".g.kaldo-Zz9999", O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  EXPECT_TRUE(RemoveIfAbandoned(".f.txt.kaldo-AbC123"));
  EXPECT_FALSE(RemoveIfAbandoned(live.value.temporary));
  EXPECT_FALSE(RemoveIfAbandoned(".g.kaldo-Zz9999"));
  for (const char* other : {"f.txt", ".d.kaldo-AAAAAA", ".l.kaldo-AAAAAA", ".none.kaldo-AAAAAA"})
    EXPECT_FALSE(RemoveIfAbandoned(other)) << other;
  std::vector<std::string> kept = {".d.kaldo-AAAAAA", ".g.kaldo-Zz9999", ".l.kaldo-AAAAAA", "f.txt",
                                   std::string(LastComponent(live.value.temporary))};
  // The live temporary's last characters are not known in advance, so its place in the order isn't
  // either.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Listing(), kept);

  // Closing the only handle of that opening releases the lock, and the same file may now be
  // removed.
  close(holder);
  EXPECT_TRUE(RemoveIfAbandoned(dir_.Path(".g.kaldo-Zz9999")));
  AbandonReplacement(live.value);
}

TEST_F(ReplacementTest, TheTemporariesBesideAFileAreThoseOfItsName) {
  for (const char* name : {".f.txt.kaldo-xyz789", ".f.txt.kaldo-AbC123", ".g.txt.kaldo-AbC123", ".f.txt.kaldo-AbC12",
                           ".f.txt.kaldo-AbC1234", "f.txt"})
    dir_.Write(std::string("sub/") + name, "");
  // The results are in byte order and carry the directory as it was given. Endings of five or
  // seven characters, other names and the file itself are left out.
  EXPECT_EQ(TemporariesBeside("sub/f.txt"),
            (std::vector<std::string>{"sub/.f.txt.kaldo-AbC123", "sub/.f.txt.kaldo-xyz789"}));
  ASSERT_EQ(chdir("sub"), 0);
  EXPECT_EQ(TemporariesBeside("g.txt"), std::vector<std::string>{".g.txt.kaldo-AbC123"});
  // A missing directory gives an empty list, not a failure.
  EXPECT_EQ(TemporariesBeside("missing/f.txt"), std::vector<std::string>{});
}

TEST_F(ReplacementTest, CopyIntoTakesEverythingFromTheSourcesPosition) {
  std::string bytes;
  // More than two blocks with a short rest. The values repeat only every 251 bytes, so blocks
  // copied in the wrong order show up unless the block size is a multiple of 251.
  for (std::size_t i = 0; bytes.size() < 2 * kBlockSize + 17; ++i) bytes += static_cast<char>(i * 7 % 251);
  dir_.Write("source", bytes);
  const struct stat source = StatusOf("source");
  const int file = open("source", O_RDONLY);
  // The copy has to begin at this offset, not at the start of the file. The pipe beside it covers
  // a source that can't be positioned at all.
  ASSERT_EQ(lseek(file, 5, SEEK_SET), 5);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string piped = bytes.substr(0, 60000);  // within what a pipe holds
  ASSERT_EQ(write(pipeEnds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  // The copy reads until the pipe ends, which needs the writing end closed.
  close(pipeEnds[1]);

  const std::pair<int, std::string> cases[] = {{file, bytes.substr(5)}, {pipeEnds[0], piped}};
  for (const auto& [handle, expected] : cases) {
    Checked<Replacement> begun = BeginReplacement("copy");
    ASSERT_EQ(begun.failure.number, 0);
    ASSERT_EQ(CopyInto(handle, begun.value).number, 0);
    ASSERT_EQ(FinishReplacement(begun.value, source, "").number, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the handle and not the whole contents.
    EXPECT_TRUE(dir_.Read("copy") == expected) << "handle " << handle;
    close(handle);
  }
}

TEST_F(ReplacementTest, MakeDirectoriesMakesWhatIsMissing) {
  dir_.Write("f.txt", "");
  const mode_t previous = umask(027);
  // Doubled and trailing slashes are accepted. With the mask 027, a mode of 0777 becomes the 0750
  // checked below.
  EXPECT_EQ(MakeDirectories("a/b//c/").number, 0);
  EXPECT_EQ(StatusOf("a/b/c").st_mode, S_IFDIR | 0750u);
  EXPECT_EQ(MakeDirectories("a/b").number, 0);
  EXPECT_EQ(MakeDirectories(dir_.Path("a/d")).number, 0);
  EXPECT_TRUE(S_ISDIR(StatusOf("a/d").st_mode));
  umask(previous);
  // A regular file in the way fails whether it is the last component or an earlier one, and the
  // failure gives the whole path as passed.
  for (const char* blocked : {"f.txt", "f.txt/x", "a/../f.txt/y/z"}) {
    const Failure failed = MakeDirectories(blocked);
    EXPECT_EQ(failed.number, 76) << blocked;
    EXPECT_EQ(failed.name, blocked);
  }
}

TEST_F(ReplacementTest, ASymbolicLinkIsCopiedOverWhateverFileHeldItsName) {
  ASSERT_EQ(symlink("../a target, with blanks", "link"), 0);
  ASSERT_EQ(symlink("elsewhere", "old link"), 0);
  dir_.Write("file", "");
  ASSERT_EQ(mkdir("dir", 0777), 0);
  for (const char* copy : {"new", "old link", "file"}) {
    ASSERT_EQ(CopySymbolicLink("link", copy).number, 0) << copy;
    char held[64] = {};
    // readlink adds no terminating NUL. The zeroed buffer and the one byte held back supply it for
    // the comparison below. The target's 24 bytes are copied as text, though nothing by that name
    // was made here.
    EXPECT_EQ(readlink(copy, held, sizeof held - 1), 24) << copy;
    EXPECT_STREQ(held, "../a target, with blanks");
  }
  EXPECT_EQ(CopySymbolicLink("link", "dir").number, 75);
  EXPECT_EQ(CopySymbolicLink("dir", "other").number, 53);  // not a link
  // Neither failed call leaves anything behind: there is no "other" and no temporary.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"dir", "file", "link", "new", "old link"}));
  EXPECT_TRUE(S_ISDIR(StatusOf("dir").st_mode));
}

}  // namespace
}  // namespace kaldo
