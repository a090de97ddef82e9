// For tests of the byte scans and the byte maps: the way they go, chosen.
#pragma once

#include "base/scan/scan_way.h"

namespace kaldo {

void UseScans(ScanWay way);

}  // namespace kaldo
