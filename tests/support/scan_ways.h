// Both ways the byte scans go, for a loop over them: the vectors the
// processor has (the default) and the portable words and bytes. The guard
// puts the default back at the end of its scope, a failed assertion included.
#pragma once

#include "base/scan/scan_way_testing.h"

namespace kaldo_test {

inline constexpr kaldo::ScanWay kScanWays[] = {kaldo::ScanWay::Widest, kaldo::ScanWay::Sse2, kaldo::ScanWay::Portable};
inline const char* ScanWayName(kaldo::ScanWay way) {
  switch (way) {
    case kaldo::ScanWay::Widest: return "widest vectors";
    case kaldo::ScanWay::Sse2: return "SSE2 vectors";
    case kaldo::ScanWay::Portable: return "portable scans";
  }
  return "";
}
struct DefaultScansAfter {
  DefaultScansAfter() = default;
  DefaultScansAfter(const DefaultScansAfter&) = delete;
  DefaultScansAfter& operator=(const DefaultScansAfter&) = delete;
  ~DefaultScansAfter() { kaldo::UseScans(kaldo::ScanWay::Widest); }
};

}  // namespace kaldo_test
