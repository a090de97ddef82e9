// For tests of the byte scans.
#pragma once

namespace kaldo {

// Whether the scans go the portable way, a word or a byte at a time, in
// place of the vectors the processor has (the default is false).
void UsePortableScans(bool portable);

}  // namespace kaldo
