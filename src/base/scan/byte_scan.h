// Byte scans over text: line stops, runs of plain lines, bytes below a
// limit. Each is done many bytes at a time, in words or in vectors where the
// processor has them; scan_way_testing.h chooses narrower ways.
#pragma once

#include <cstddef>
#include <string_view>

namespace kaldo {

// The first byte in [p, end) that has a line rule of its own (CR, LF, NUL,
// 1Ah); end when there is none.
const char* FindLineStop(const char* p, const char* end);

// The first byte in [p, end) that is not NUL; end when there is none.
const char* SkipNuls(const char* p, const char* end);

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

// How many bytes of text are `byte`.
std::size_t CountByte(std::string_view text, char byte);

// True when no byte of text is below limit (at most 80h).
bool NoByteBelow(std::string_view text, unsigned char limit);

// Copies 4 to 16 bytes of text to `to`, which has room for 16, when none is
// below limit (at most 80h), checked in the words they are copied in; false,
// and the bytes at `to` undefined, when one is.
bool CopyShortRunAbove(std::string_view text, unsigned char limit, char* to);

}  // namespace kaldo
