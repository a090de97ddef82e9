// Byte scans over text (line stops, runs of plain lines, bytes below a limit,
// runs of ASCII), the byte map and the map of short UTF-8. Each is done
// many bytes at a time, in words or in vectors where the processor has them;
// byte_scan_testing.h forces the portable way.
#pragma once

#include <cstddef>
#include <string_view>

namespace kaldo {

// The first byte in [p, end) that has a line rule of its own (CR, LF, NUL,
// 1Ah); end when there is none.
const char* FindLineStop(const char* p, const char* end);

// The run of whole lines from `begin` in the first `count` bytes of a block,
// each ended by CR LF (or by LF alone, with `loneLineFeeds`) and holding no
// other CR or LF, no NUL or 1Ah: `end` stands just past
// its last LF (`begin` when it holds none), `lines` is how many it holds.
// `broken` when it ends before a line that is not plain; else it ends at the
// end of the bytes, a CR last in them waiting for the bytes after it. The
// block must be readable up to `count` rounded up to a multiple of 64, and
// one byte before each multiple of 64 it is looked at from.
struct PlainRun {
  std::size_t end, lines;
  bool broken;
};
PlainRun ScanPlainLines(const char* block, std::size_t begin, std::size_t count, bool loneLineFeeds = false);

// How many bytes of text are below limit (at most 80h), the text copied to
// `copy` on the way when one is given.
std::size_t CountBytesBelow(std::string_view text, unsigned char limit, char* copy = nullptr);

// True when no byte of text is below limit (at most 80h).
bool NoByteBelow(std::string_view text, unsigned char limit);

// Copies 4 to 16 bytes of text to `to`, which has room for 16, when none is
// below limit (at most 80h), checked in the words they are copied in; false,
// and the bytes at `to` undefined, when one is.
bool CopyShortRunAbove(std::string_view text, unsigned char limit, char* to);

// How many bytes the text begins with that are below 80h, copied to `to` on
// the way; `to` has room for the whole text, and bytes after the run may be
// written there too.
std::size_t CopyAsciiRun(std::string_view text, char* to);

// The run of UTF-8 that text begins with, made of ASCII and two-byte
// characters (U+0080 to U+07FF), each put at `to` as its entry in
// `firstCharacters`, the byte for each of the first 2048 characters; the
// Cyrillic letters (U+0400 to U+047F, lead bytes D0h and D1h) and ASCII in
// vectors where there are. It ends before the first byte that begins
// anything else and before a sequence cut short by the end of the text.
// `asciiChanges` tells that some character below 80h is not its own entry.
// `to` has room for the text and kUtf8RunSpare bytes more, which may be
// written too. How many bytes it read and how many it put.
inline constexpr std::size_t kUtf8RunSpare = 32;
struct Utf8Run {
  std::size_t read, written;
};
Utf8Run MapTwoByteUtf8(const char* firstCharacters, bool asciiChanges, std::string_view text, char* to);

// Each byte of `bytes` through the 256 entries of `map`, put at `out` (as
// many bytes, apart from them). `lowHalfChanges` tells that some byte below
// 80h does not map to itself; else the vectors look up only those from 80h.
void MapEachByte(const unsigned char* map, bool lowHalfChanges, std::string_view bytes, char* out);

}  // namespace kaldo
