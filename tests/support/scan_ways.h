// Both ways the byte scans go, for a loop over them: the vectors the
// processor has (the default) and the portable words and bytes. The guard
// puts the default back at the end of its scope, a failed assertion included.
#pragma once

#include "services/byte_scan_testing.h"

namespace kaldo_test {

inline constexpr bool kPortableScans[] = {false, true};
inline const char* ScanWayName(bool portable) { return portable ? "portable scans" : "vector scans"; }
struct DefaultScansAfter {
  DefaultScansAfter() = default;
  DefaultScansAfter(const DefaultScansAfter&) = delete;
  DefaultScansAfter& operator=(const DefaultScansAfter&) = delete;
  ~DefaultScansAfter() { kaldo::UsePortableScans(false); }
};

}  // namespace kaldo_test
