// For tests of the byte scans.
#pragma once

namespace kaldo {

// How the scans and the byte map go: with the widest vectors the processor
// has (the default), with SSE2 vectors only, or the portable way, a word or
// a byte at a time.
enum class ScanWay { Widest, Sse2, Portable };
void UseScans(ScanWay way);

}  // namespace kaldo
