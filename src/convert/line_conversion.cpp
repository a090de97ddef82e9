// Converting one line from the source code into the destination code.
#include "convert/line_conversion.h"

#include <algorithm>

#include "convert/latin.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kaldo {
namespace {

// Eight bytes at a time, each looked up before any is stored, so that the
// stores cannot make the compiler reload the map or the line. The rest of a
// line of eight or more is its last eight bytes again, overlapping: one more
// block in place of a loop whose trip count changes from line to line.
void MapWithWords(const unsigned char* map, const unsigned char* in, unsigned char* out, std::size_t length) {
  const auto mapEight = [map, in, out](std::size_t at) {
    const unsigned char b0 = map[in[at]], b1 = map[in[at + 1]], b2 = map[in[at + 2]], b3 = map[in[at + 3]];
    const unsigned char b4 = map[in[at + 4]], b5 = map[in[at + 5]], b6 = map[in[at + 6]], b7 = map[in[at + 7]];
    out[at] = b0;
    out[at + 1] = b1;
    out[at + 2] = b2;
    out[at + 3] = b3;
    out[at + 4] = b4;
    out[at + 5] = b5;
    out[at + 6] = b6;
    out[at + 7] = b7;
  };
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) mapEight(i);
  if (i < length && length >= 8)
    mapEight(length - 8);
  else
    for (; i < length; ++i) out[i] = map[in[i]];
}

#if defined(__x86_64__)
// The map of one half of the bytes as eight 16-entry lookups, each held twice
// (once for each half of a register): the first holds the entries of the
// half's first sixteen bytes, each later one those of its sixteen bytes XORed
// with those of the sixteen before. A byte's index goes down by 10h from one
// lookup to the next, with signed saturation: while it is not negative it
// finds an entry, so the XOR of what it finds is its own entry; once negative
// it finds zeros. A byte of the other half starts out negative.
// (No lambdas here: they would not share the functions' instruction set.)
using HalfMap = __m256i[8];

__attribute__((target("avx2"))) inline void LoadHalfMap(const unsigned char* entries, HalfMap& half) {
  const __m128i* const group = reinterpret_cast<const __m128i*>(entries);
  half[0] = _mm256_broadcastsi128_si256(_mm_loadu_si128(group));
#pragma GCC unroll 8
  for (int k = 1; k < 8; ++k)
    half[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(_mm_loadu_si128(group + k), _mm_loadu_si128(group + k - 1)));
}

__attribute__((target("avx2"))) inline __m256i LookUpHalf(const HalfMap& half, __m256i index) {
  __m256i found = _mm256_shuffle_epi8(half[0], index);
#pragma GCC unroll 8
  for (int k = 1; k < 8; ++k) {
    index = _mm256_subs_epi8(index, _mm256_set1_epi8(0x10));
    found = _mm256_xor_si256(found, _mm256_shuffle_epi8(half[k], index));
  }
  return found;
}

// Thirty-two bytes at once: each byte takes the entry of its half (by its top
// bit); the bytes below 80h keep their value unless that half changes.
template <bool kLowHalfChanges>
__attribute__((target("avx2"))) inline __m256i MapVector(const HalfMap& low, const HalfMap& high, __m256i bytes) {
  const __m256i lowFound = kLowHalfChanges ? LookUpHalf(low, bytes) : bytes;
  const __m256i highFound = LookUpHalf(high, _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80))));
  return _mm256_blendv_epi8(lowFound, highFound, bytes);
}

// A line of 16 bytes or more. One of up to 32 bytes is mapped as its first
// and its last 16 bytes in one register; a longer one in blocks of 32, the
// last block overlapping the one before.
template <bool kLowHalfChanges>
__attribute__((target("avx2"))) void MapWithVectors(const unsigned char* map, const unsigned char* in,
                                                    unsigned char* out, std::size_t length) {
  HalfMap low, high;
  if (kLowHalfChanges) LoadHalfMap(map, low);
  LoadHalfMap(map + 128, high);
  if (length <= 32) {
    const __m256i mapped = MapVector<kLowHalfChanges>(
        low, high,
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + length - 16), reinterpret_cast<const __m128i*>(in)));
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + length - 16), reinterpret_cast<__m128i*>(out), mapped);
    return;
  }
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        MapVector<kLowHalfChanges>(low, high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))));
  if (i < length)
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + length - 32),
        MapVector<kLowHalfChanges>(low, high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + length - 32))));
}
#endif

}  // namespace

LineConverter BuildConverter(CodeNumber source, CodeNumber destination,
                             std::string_view sourceTable, std::string_view destinationTable) {
  LineConverter converter;
  converter.latin = destination == kLatinCode;
  if (converter.latin) destinationTable = TableFor(kLatinBaseCode);
  // Code 0 names whatever a table file holds, so two of them are the same
  // code only when their tables agree.
  converter.unchanged =
      source == destination && (source != kTableFileCode || sourceTable == destinationTable);

  for (std::size_t byte = 0; byte < converter.map.size(); ++byte) {
    converter.map[byte] = static_cast<unsigned char>(byte);
  }
  // Filled from the last position down, so that a byte held at several
  // positions keeps the destination byte of its lowest one.
  const std::size_t length = std::min(sourceTable.size(), destinationTable.size());
  for (std::size_t position = length; position-- > 0;) {
    converter.map[static_cast<unsigned char>(sourceTable[position])] =
        static_cast<unsigned char>(destinationTable[position]);
  }
  converter.convertsRuns = !converter.latin;
  for (std::size_t byte = 0; byte < converter.map.size(); ++byte) {
    if ((byte < 0x20 || converter.map[byte] < 0x20) && converter.map[byte] != byte) converter.convertsRuns = false;
  }
  for (std::size_t byte = 0; byte < 128; ++byte) {
    if (converter.map[byte] != byte) converter.lowHalfChanges = true;
  }
#if defined(__x86_64__)
  converter.vectorMap = __builtin_cpu_supports("avx2") != 0;
#endif
  return converter;
}

void MapBytes(const LineConverter& converter, std::string_view bytes, char* out) {
  const auto* const from = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* const to = reinterpret_cast<unsigned char*>(out);
  const std::size_t length = bytes.size();
#if defined(__x86_64__)
  if (converter.vectorMap && length >= 16) {
    if (converter.lowHalfChanges)
      MapWithVectors<true>(converter.map.data(), from, to, length);
    else
      MapWithVectors<false>(converter.map.data(), from, to, length);
    return;
  }
#endif
  MapWithWords(converter.map.data(), from, to, length);
}

std::string_view ConvertLine(LineConverter& converter, std::string_view line) {
  if (converter.unchanged) return line;
  // The buffer only ever grows, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  if (converted.size() < line.size()) converted.resize(line.size());
  MapBytes(converter, line, converted.data());
  const std::string_view result(converted.data(), line.size());
  if (!converter.latin) return result;
  return TransliterateLine(result, converter.devoiced, converter.spelled);
}

}  // namespace kaldo
