// The way the byte scans and the byte maps go, and the processor's AVX2.
#include "base/scan/scan_way.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "base/scan/scan_way_testing.h"

namespace kaldo {
namespace {

ScanWay gWay = ScanWay::Widest;

}  // namespace

ScanWay ChosenScanWay() { return gWay; }

void UseScans(ScanWay way) { gWay = way; }

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = [] {
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_POPCNT) == 0) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;  // the XMM and YMM registers
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
  }();
  return has;
}
#endif

}  // namespace kaldo
