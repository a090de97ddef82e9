// For tests of the byte scans.
#pragma once

namespace kaldo {

// Whether the scans and the byte map go the portable way, a word or a byte
// at a time, in place of the vectors the processor has (the default: false).
void UsePortableScans(bool portable);

}  // namespace kaldo
