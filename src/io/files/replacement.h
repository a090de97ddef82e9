// Replacing a file so that its name holds the old content or the new one at
// every moment, never a mix and never nothing: the new content goes to a
// temporary file beside it, is made durable, given the original's metadata
// and renamed over it. Also what a killed run left behind, and the copies
// that an output tree needs besides converted files.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace kaldo {

// A replacement under way: the file it replaces (which may not exist yet),
// the temporary file in its directory (empty once renamed or removed), and
// the replacement's own handle on it, which holds the temporary's lock.
struct Replacement {
  std::string target;
  std::string temporary;
  int handle = -1;
};

// Creates the temporary `.NAME.kaldo-XXXXXX` in the target's directory, NAME
// the target's last component cut so that the whole fits in 255 bytes,
// mode 0600, locked (flock) while it lives.
Checked<Replacement> BeginReplacement(const std::string& target);

// A second handle on the temporary for writing the new content; the caller
// closes it. The replacement keeps its own.
Checked<int> WritingHandle(Replacement& replacement);

// Makes the temporary's content durable (fsync).
Failure MakeDurable(Replacement& replacement);

// Makes everything written to the file system of the handle durable at once
// (syncfs): one call for a batch of replacements in place of each one's.
Failure SyncFileSystem(int handle);

// Gives the temporary the mode, owner and group (as far as allowed: a
// change of owner or group refused is not a failure), access and
// modification times of `original`, then renames it over the target; with a
// suffix the target is first linked to target+suffix, an existing
// target+suffix replaced by that link. For a target that does not exist yet
// `original` is the source file's status. The handle is closed, the lock
// released. On a failure the target is as it was and the replacement is
// left for AbandonReplacement.
Failure FinishReplacement(Replacement& replacement, const struct stat& original, std::string_view suffix);

// Removes the temporary and closes the handle; nothing for a replacement
// finished or abandoned already.
void AbandonReplacement(Replacement& replacement);

// Whether a last component has the pattern of a temporary.
bool IsTemporaryName(std::string_view lastComponent);

// Removes the temporary at the path where no live run holds its lock: true.
// False for one that a run holds, for anything but a regular file with the
// pattern's name, and where it cannot be opened or removed.
bool RemoveIfAbandoned(const std::string& path);
// The same without removing it: whether it would be removed (a dry run).
bool IsAbandoned(const std::string& path);

// The temporaries of the file's name in its directory, each as that
// directory's part of `path` joined with its name, in bytewise order.
std::vector<std::string> TemporariesBeside(const std::string& path);
// Every temporary in the directory ("" for the working one), each as the
// directory joined with its name, in bytewise order.
std::vector<std::string> TemporariesIn(const std::string& directory);

// Copies everything from the source's position to its end into the
// temporary.
Failure CopyInto(int sourceHandle, Replacement& replacement);

// Makes the directory and the missing ones above it (mode 0777 less the
// umask); an existing directory is fine, anything else in the way is 76.
Failure MakeDirectories(const std::string& path);

// Makes `newLink` a symbolic link holding what `link` holds; an existing
// `newLink` (not a directory) is replaced by a rename, so that its name is
// never missing.
Failure CopySymbolicLink(const std::string& link, const std::string& newLink);

}  // namespace kaldo
