// The files of a run by name and option words, opened by their handles: a
// source opened once and read through that handle only (a file renamed or
// replaced meanwhile cannot slip in), its sample read without moving it,
// the scan that tells text from other data, and plain copies.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "io/sample_reader.h"

namespace kaldo {

struct OpenedFile {
  int handle = -1;
  struct stat status {};
};

// Opens the file for reading; a symbolic link is followed only where
// `followLink` says (else ELOOP: error 75). Named in the failure.
Checked<OpenedFile> OpenSourceFile(const std::string& path, bool followLink);

// Whether the path is a directory (or a symbolic link to one).
bool IsDirectory(const std::string& path);

// /dev/null for writing: where a dry run writes.
Checked<int> OpenNowhere();

void CloseHandle(int handle);
// Back to the start of the file, for reading it again.
Failure Rewind(int handle, std::string_view name);
// A second handle on the same open file, for a channel that takes it over.
Checked<int> DuplicateHandle(int handle, std::string_view name);

// The sample of an open regular file as ReadSample reads one, through pread
// (the handle's offset stays at the start).
Sample ReadSampleOf(int handle, std::uint64_t size);

// What a whole read of the file shows: a NUL byte (outside UTF-16), or data
// other than 1Ah and NUL after a byte 1Ah, make it binary; and whether a
// line (ended by CR, LF or CR LF; in UTF-16 by their units) is longer than
// `longest` bytes (UTF-16: units).
struct TextScan {
  bool binary = false;
  bool tooLong = false;
};
Checked<TextScan> ScanText(int handle, bool utf16, std::size_t longest, std::string_view name);

// Copies the bytes in `first`, then the rest of the file from its handle's
// offset, to the other handle as they are. A reader that has gone (of
// standard output) ends the run by SIGPIPE, as a filter's.
Failure CopyBytes(int from, int to, std::string_view first, std::string_view name);

// The status that a file made from standard input takes: that of the file
// it replaces, else of a new file (mode 0666 less the umask, the caller's
// owner), times now.
struct stat StatusForNewFile(const std::string& path);

}  // namespace kaldo
