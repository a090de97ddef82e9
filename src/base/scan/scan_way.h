// Which way the byte scans and the byte maps go, and what the processor has
// for them; scan_way_testing.h chooses the way.
#pragma once

namespace kaldo {

// With the widest vectors the processor has (the default), with SSE2
// vectors only, or the portable way, a word or a byte at a time.
enum class ScanWay { Widest, Sse2, Portable };

ScanWay ChosenScanWay();

#if defined(__x86_64__)
// Whether the processor has AVX2 (and POPCNT) and the system keeps its
// registers; asked at the first use, so that a run that maps nothing never
// asks.
bool HasAvx2();
#endif

}  // namespace kaldo
