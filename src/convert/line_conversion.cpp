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
// The sixteen map entries of each group that changes a byte, twice (once for
// each half of a register), and the group's high nibble in every byte.
struct VectorGroups {
  __m256i entries[16], nibbles[16];
  std::size_t count;
};

// Thirty-two bytes at once: each byte is looked up among the entries of its
// high nibble's group, for every group that changes a byte.
__attribute__((target("avx2"))) inline __m256i MapVector(const VectorGroups& groups, __m256i bytes) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(bytes, lowNibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
  __m256i mapped = bytes;
  for (std::size_t k = 0; k < groups.count; ++k) {
    const __m256i inGroup = _mm256_cmpeq_epi8(high, groups.nibbles[k]);
    mapped = _mm256_blendv_epi8(mapped, _mm256_shuffle_epi8(groups.entries[k], low), inGroup);
  }
  return mapped;
}

// A line of 16 bytes or more. One of up to 32 bytes is mapped as its first
// and its last 16 bytes in one register; a longer one in blocks of 32, the
// last block overlapping the one before.
__attribute__((target("avx2"))) void MapWithVectors(const LineConverter& converter, const unsigned char* in,
                                                    unsigned char* out, std::size_t length) {
  VectorGroups groups;
  groups.count = converter.changedGroupCount;
  for (std::size_t k = 0; k < groups.count; ++k) {
    const unsigned char group = converter.changedGroups[k];
    groups.entries[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(converter.map.data() + 16 * group)));
    groups.nibbles[k] = _mm256_set1_epi8(static_cast<char>(group));
  }
  const auto from = [in](std::size_t at) { return reinterpret_cast<const __m256i*>(in + at); };
  const auto to = [out](std::size_t at) { return reinterpret_cast<__m256i*>(out + at); };
  if (length <= 32) {
    const __m256i mapped = MapVector(groups, _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + length - 16),
                                                                 reinterpret_cast<const __m128i*>(in)));
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + length - 16), reinterpret_cast<__m128i*>(out), mapped);
    return;
  }
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) _mm256_storeu_si256(to(i), MapVector(groups, _mm256_loadu_si256(from(i))));
  if (i < length) _mm256_storeu_si256(to(length - 32), MapVector(groups, _mm256_loadu_si256(from(length - 32))));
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
  for (std::size_t group = 0; group < 16; ++group) {
    for (std::size_t low = 0; low < 16; ++low) {
      if (converter.map[16 * group + low] != 16 * group + low) {
        converter.changedGroups[converter.changedGroupCount++] = static_cast<unsigned char>(group);
        break;
      }
    }
  }
#if defined(__x86_64__)
  converter.vectorMap = __builtin_cpu_supports("avx2") != 0;
#endif
  return converter;
}

std::string_view ConvertLine(LineConverter& converter, std::string_view line) {
  if (converter.unchanged) return line;
  // The buffer only ever grows, to the longest line so far: no allocation and
  // no resizing per line.
  std::string& converted = converter.converted;
  if (converted.size() < line.size()) converted.resize(line.size());
  const auto* const in = reinterpret_cast<const unsigned char*>(line.data());
  auto* const out = reinterpret_cast<unsigned char*>(converted.data());
  const std::size_t length = line.size();
#if defined(__x86_64__)
  if (converter.vectorMap && length >= 16)
    MapWithVectors(converter, in, out, length);
  else
#endif
    MapWithWords(converter.map.data(), in, out, length);
  const std::string_view result(converted.data(), length);
  if (!converter.latin) return result;
  return TransliterateLine(result, converter.devoiced, converter.spelled);
}

}  // namespace kaldo
