// Byte scans many bytes at a time: in 64-bit words everywhere, in SSE2
// vectors where the processor has them (on x86-64 always), in AVX2 vectors
// where it has those. Every way has a twin with narrower vectors or none,
// which the tests run as well.
#include "base/scan/byte_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/ascii.h"
#include "base/scan/byte_words.h"
#include "base/scan/scan_way.h"

namespace kaldo {
namespace {

// ---- words ------------------------------------------------------------------

// The high bit of each byte of a word below limit (at most 80h), with no
// branch per byte. The lowest mark is exact; above a true mark a false one
// may stand, from the borrow. BelowMarks(word, 1) marks its zero bytes.
template <typename Word>
constexpr Word BelowMarks(Word word, unsigned char limit) {
  return static_cast<Word>(static_cast<Word>(word - limit * kOnes<Word>) & ~word & kHigh<Word>);
}

// The same, every mark exact: each byte has its high bit set before the
// subtraction, so that no borrow crosses into the byte above.
template <typename Word>
constexpr Word ExactBelowMarks(Word word, unsigned char limit) {
  return static_cast<Word>(~static_cast<Word>((word | kHigh<Word>) - limit * kOnes<Word>) & ~word & kHigh<Word>);
}

// The stops of a word: where CR, LF, NUL or 1Ah stand, lowest mark exact. A
// word with no byte below 20h holds none.
constexpr std::uint64_t StopMarks(std::uint64_t word) {
  constexpr std::uint64_t kOnes64 = kOnes<std::uint64_t>;
  if (BelowMarks(word, 0x20) == 0) return 0;
  return BelowMarks(word ^ (kCR * kOnes64), 1) | BelowMarks(word ^ (kLF * kOnes64), 1) | BelowMarks(word, 1) |
         BelowMarks(word ^ (kEndOfData * kOnes64), 1);
}

bool IsLineStop(char byte) { return byte == kCR || byte == kLF || byte == '\0' || byte == kEndOfData; }

// ---- runs of plain lines ----------------------------------------------------

// Where CR, LF and the other bytes with a rule of their own (NUL, 1Ah) stand
// in the 64 bytes from p: one bit per byte, the first byte lowest.
struct StopMasks {
  std::uint64_t cr = 0, lf = 0, other = 0;
};

// Each way has In64, giving the masks of 64 bytes, and PlainSteps: whether
// the `steps` times 64 bytes from p hold plain line ends only: each LF just
// after a CR (p[-1] is looked at too; with kLoneLineFeeds an LF may stand
// alone), no lone CR before the last byte, no NUL or 1Ah. If so, `lines` is
// how many LFs there are and `end` stands just past the last one (0 when
// there is none).

// A byte at a time.
struct PortableStops {
  static StopMasks In64(const char* p) {
    StopMasks masks;
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (p[i] == kCR) masks.cr |= bit;
      if (p[i] == kLF) masks.lf |= bit;
      if (p[i] == '\0' || p[i] == kEndOfData) masks.other |= bit;
    }
    return masks;
  }

  template <bool kLoneLineFeeds>
  static bool PlainSteps(const char* p, std::size_t steps, std::size_t& lines, std::size_t& end) {
    lines = 0;
    end = 0;
    for (std::size_t i = 0; i < 64 * steps; ++i) {
      const bool afterCR = (p + i)[-1] == kCR, lineFeed = p[i] == kLF;
      if (p[i] == '\0' || p[i] == kEndOfData || (kLoneLineFeeds ? afterCR && !lineFeed : lineFeed != afterCR))
        return false;
      if (p[i] == kLF) {
        ++lines;
        end = i + 1;
      }
    }
    return true;
  }
};

#if defined(__SSE2__)
// Sixteen bytes at a time.
struct Sse2Stops {
  static StopMasks In64(const char* p) {
    StopMasks masks;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const auto where = [bytes](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
      const auto bits = [part](__m128i marks) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(marks))) << (16 * part);
      };
      masks.cr |= bits(where(kCR));
      masks.lf |= bits(where(kLF));
      masks.other |= bits(_mm_or_si128(where('\0'), where(kEndOfData)));
    }
    return masks;
  }

  template <bool kLoneLineFeeds>
  static bool PlainSteps(const char* p, std::size_t steps, std::size_t& lines, std::size_t& end) {
    const std::size_t parts = 4 * steps;  // at most 64: a lane counts up to 64
    __m128i bad = _mm_setzero_si128(), counts = _mm_setzero_si128();
    for (std::size_t part = 0; part < parts; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part - 1));
      const __m128i lineFeeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLF));
      const __m128i afterCR = _mm_cmpeq_epi8(before, _mm_set1_epi8(kCR));
      bad = _mm_or_si128(bad, kLoneLineFeeds ? _mm_andnot_si128(lineFeeds, afterCR) : _mm_xor_si128(lineFeeds, afterCR));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndOfData))));
      counts = _mm_sub_epi8(counts, lineFeeds);
    }
    if (_mm_movemask_epi8(bad) != 0) return false;
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    lines = static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    end = 0;
    for (std::size_t part = parts; part-- > 0;) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLF))));
      if (marks != 0) {
        end = 16 * part + 32 - static_cast<std::size_t>(std::countl_zero(marks));
        break;
      }
    }
    return true;
  }
};
#endif

#if defined(__x86_64__)
// Thirty-two bytes at a time. (No lambdas here: they would not share the
// function's instruction set.)
struct Avx2Stops {
  __attribute__((target("avx2"))) static std::uint64_t Bits(__m256i marks, int half) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(marks))) << (32 * half);
  }
  __attribute__((target("avx2"))) static StopMasks In64(const char* p) {
    StopMasks masks;
    for (int half = 0; half < 2; ++half) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      masks.cr |= Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCR)), half);
      masks.lf |= Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLF)), half);
      masks.other |= Bits(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfData))),
                          half);
    }
    return masks;
  }
  template <bool kLoneLineFeeds>
  __attribute__((target("avx2"))) static bool PlainSteps(const char* p, std::size_t steps, std::size_t& lines,
                                                         std::size_t& end) {
    const std::size_t parts = 2 * steps;  // at most 32: a lane counts up to 32
    const __m256i cr = _mm256_set1_epi8(kCR), lineFeed = _mm256_set1_epi8(kLF);
    const __m256i nul = _mm256_setzero_si256(), endOfData = _mm256_set1_epi8(kEndOfData);
    __m256i bad = _mm256_setzero_si256(), counts = _mm256_setzero_si256();
    for (std::size_t part = 0; part < parts; ++part) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part - 1));
      const __m256i lineFeeds = _mm256_cmpeq_epi8(bytes, lineFeed);
      const __m256i afterCR = _mm256_cmpeq_epi8(before, cr);
      bad = _mm256_or_si256(bad, kLoneLineFeeds ? _mm256_andnot_si256(lineFeeds, afterCR)
                                                : _mm256_xor_si256(lineFeeds, afterCR));
      bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul), _mm256_cmpeq_epi8(bytes, endOfData)));
      counts = _mm256_sub_epi8(counts, lineFeeds);
    }
    if (!_mm256_testz_si256(bad, bad)) return false;
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    lines = static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
            static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    end = 0;
    for (std::size_t part = parts; part-- > 0;) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
      const auto marks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lineFeed)));
      if (marks != 0) {
        end = 32 * part + 32 - static_cast<std::size_t>(std::countl_zero(marks));
        break;
      }
    }
    return true;
  }
};
#endif

// The whole steps looked at together, at most: 1 KiB, so that no byte lane
// of a vector way counts more than 255 LFs.
constexpr std::size_t kStepsAtOnce = 16;

template <typename Stops, bool kLoneLineFeeds>
[[gnu::always_inline]] inline PlainRun ScanPlainRun(const char* block, std::size_t begin, std::size_t count) {
  PlainRun run{begin, 0, false};
  bool wholeSteps = true;  // the steps that follow may still be plain as a whole
  // In steps of 64 aligned to the block, so that no step reads past it. The
  // whole steps after the first are first looked at together; else, and for
  // the first and a last partial step, the bits outside [begin, count) are
  // cleared and each step looked at byte rule by byte rule.
  for (std::size_t step = begin & ~std::size_t{63}; step < count; step += 64) {
    const std::size_t steps = std::min((count - step) / 64, kStepsAtOnce);
    if (step > begin && steps > 0 && wholeSteps) {
      std::size_t lines, end;
      if (Stops::template PlainSteps<kLoneLineFeeds>(block + step, steps, lines, end)) {
        run.lines += lines;
        if (end != 0) run.end = step + end;
        step += 64 * (steps - 1);
        continue;
      }
      wholeSteps = false;
    }
    StopMasks masks = Stops::In64(block + step);
    std::uint64_t inside = ~std::uint64_t{0};
    if (step < begin) inside <<= begin - step;
    if (count - step < 64) inside &= (std::uint64_t{1} << (count - step)) - 1;
    masks.cr &= inside;
    masks.lf &= inside;
    masks.other &= inside;
    // A plain line's LF stands just after its CR (or alone, with
    // kLoneLineFeeds); any other LF or CR, and every NUL or 1Ah, breaks the
    // run.
    const std::uint64_t carriedCR = step > begin && block[step - 1] == kCR;
    const std::uint64_t afterCR = (masks.cr << 1 | carriedCR) & inside;  // a CR last in the bytes waits
    const std::uint64_t broken = masks.other | (kLoneLineFeeds ? afterCR & ~masks.lf : masks.lf ^ afterCR);
    std::uint64_t ends = masks.lf;
    if (broken != 0) ends &= (broken & (~broken + 1)) - 1;
    run.lines += static_cast<std::size_t>(std::popcount(ends));
    if (ends != 0) run.end = step + 64 - static_cast<std::size_t>(std::countl_zero(ends));
    if (broken != 0) {
      run.broken = true;
      break;
    }
  }
  return run;
}

#if defined(__x86_64__)
template <bool kLoneLineFeeds>
__attribute__((target("avx2,popcnt"))) PlainRun ScanPlainRunAvx2(const char* block, std::size_t begin,
                                                                 std::size_t count) {
  return ScanPlainRun<Avx2Stops, kLoneLineFeeds>(block, begin, count);
}
#endif

// ---- bytes below a limit ----------------------------------------------------

// 32 zeros, then 32 bytes FFh: loaded from kLastBytes + n, 32 bytes keep
// their last n (below 32); loaded from kLastBytes + 16 + n, 16 bytes keep
// their last n (below 16).
constexpr std::array<unsigned char, 64> kLastBytes = [] {
  std::array<unsigned char, 64> mask{};
  for (std::size_t i = 32; i < 64; ++i) mask[i] = 0xFF;
  return mask;
}();

// The counts go by the bytes XORed with `flip`: those below limit once
// XORed (flip 0 for the bytes below limit, a byte and limit 1 for that byte).

// A word at a time, every byte counted once.
std::size_t CountBytesBelowPortably(std::string_view text, unsigned char flip, unsigned char limit, char* copy) {
  if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
  std::size_t count = 0;
  if (text.size() < 8) {
    for (char c : text) count += (static_cast<unsigned char>(c) ^ flip) < limit;
    return count;
  }
  const std::uint64_t flips = flip * kOnes<std::uint64_t>;
  AnyWord<std::uint64_t>(text.data(), text.size(), [&count, flips, limit](std::size_t, std::uint64_t word, std::uint64_t fresh) {
    count += static_cast<std::size_t>(std::popcount(ExactBelowMarks(word ^ flips, limit) & fresh));
    return false;
  });
  return count;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, for a text of 16 bytes or more, each lane counting
// up to 255 before the sum is taken; the last sixteen bytes overlap those
// before, which are not counted again.
std::size_t CountBytesBelowSse2(std::string_view text, unsigned char flip, unsigned char limit, char* copy) {
  const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1)), flips = _mm_set1_epi8(static_cast<char>(flip));
  const auto below = [highest, flips, copy, text](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), bytes);
    const __m128i flipped = _mm_xor_si128(bytes, flips);
    return _mm_cmpeq_epi8(_mm_min_epu8(flipped, highest), flipped);
  };
  const auto sum = [](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  std::size_t count = 0;
  const std::size_t whole = text.size() / 16 * 16;
  for (std::size_t at = 0; at < whole;) {
    const std::size_t stop = std::min(whole, at + 255 * 16);
    __m128i lanes = _mm_setzero_si128();
    for (; at < stop; at += 16) lanes = _mm_sub_epi8(lanes, below(at));
    count += sum(lanes);
  }
  const std::size_t rest = text.size() - whole;
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytes.data() + 16 + rest));
  return count + sum(_mm_sub_epi8(_mm_setzero_si128(), _mm_and_si128(below(text.size() - 16), last)));
}
#endif

#if defined(__x86_64__)
// Thirty-two bytes at a time, for a text of 32 bytes or more, as the SSE2
// count does it sixteen at a time. (No lambdas here: they would not share
// the functions' instruction set.)
__attribute__((target("avx2"))) inline __m256i Below32(const char* from, __m256i flips, __m256i highest, char* copy) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  if (copy != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy), bytes);
  const __m256i flipped = _mm256_xor_si256(bytes, flips);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(flipped, highest), flipped);
}

__attribute__((target("avx2"))) inline std::size_t Sum32(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

__attribute__((target("avx2"))) std::size_t CountBytesBelowAvx2(std::string_view text, unsigned char flip,
                                                                unsigned char limit, char* copy) {
  const __m256i highest = _mm256_set1_epi8(static_cast<char>(limit - 1));
  const __m256i flips = _mm256_set1_epi8(static_cast<char>(flip));
  const std::size_t whole = text.size() / 32 * 32;
  std::size_t count = 0;
  for (std::size_t at = 0; at < whole;) {
    const std::size_t stop = std::min(whole, at + 255 * 32);
    __m256i lanes = _mm256_setzero_si256();
    for (; at < stop; at += 32)
      lanes = _mm256_sub_epi8(lanes, Below32(text.data() + at, flips, highest, copy == nullptr ? nullptr : copy + at));
    count += Sum32(lanes);
  }
  const std::size_t rest = text.size() - whole;
  if (rest == 0) return count;
  const std::size_t from = text.size() - 32;
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastBytes.data() + rest));
  const __m256i below = Below32(text.data() + from, flips, highest, copy == nullptr ? nullptr : copy + from);
  return count + Sum32(_mm256_sub_epi8(_mm256_setzero_si256(), _mm256_and_si256(below, last)));
}
#endif

}  // namespace

const char* FindLineStop(const char* p, const char* const end) {
  const auto n = static_cast<std::size_t>(end - p);
  if (n < 8) return std::find_if(p, end, IsLineStop);
  const char* stop = end;
  AnyWord<std::uint64_t>(p, n, [p, &stop](std::size_t at, std::uint64_t word, std::uint64_t fresh) {
    const std::uint64_t marks = StopMarks(word) & fresh;
    if (marks == 0) return false;
    stop = p + at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    return true;
  });
  return stop;
}

const char* SkipNuls(const char* p, const char* const end) {
  // Four words at a time while they are all NUL, then the word that is not.
  constexpr std::size_t kStep = 4 * sizeof(std::uint64_t);
  for (; static_cast<std::size_t>(end - p) >= kStep; p += kStep) {
    std::uint64_t words[4];
    std::memcpy(words, p, kStep);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
  }
  const auto n = static_cast<std::size_t>(end - p);
  if (n < 8) return std::find_if(p, end, [](char byte) { return byte != '\0'; });
  // The bytes of a last word that overlap the one before are NUL: the lowest
  // byte that is not is the first.
  const char* stop = end;
  AnyWord<std::uint64_t>(p, n, [p, &stop](std::size_t at, std::uint64_t word, std::uint64_t) {
    if (word == 0) return false;
    stop = p + at + static_cast<std::size_t>(std::countr_zero(word)) / 8;
    return true;
  });
  return stop;
}

namespace {

template <bool kLoneLineFeeds>
PlainRun ScanPlainLinesEnded(const char* block, std::size_t begin, std::size_t count) {
  const ScanWay way = ChosenScanWay();
  if (way == ScanWay::Portable) return ScanPlainRun<PortableStops, kLoneLineFeeds>(block, begin, count);
#if defined(__x86_64__)
  if (way == ScanWay::Widest && HasAvx2()) return ScanPlainRunAvx2<kLoneLineFeeds>(block, begin, count);
#endif
#if defined(__SSE2__)
  return ScanPlainRun<Sse2Stops, kLoneLineFeeds>(block, begin, count);
#else
  return ScanPlainRun<PortableStops, kLoneLineFeeds>(block, begin, count);
#endif
}

}  // namespace

PlainRun ScanPlainLines(const char* block, std::size_t begin, std::size_t count, bool loneLineFeeds) {
  return loneLineFeeds ? ScanPlainLinesEnded<true>(block, begin, count)
                       : ScanPlainLinesEnded<false>(block, begin, count);
}

namespace {

std::size_t CountFlippedBelow(std::string_view text, unsigned char flip, unsigned char limit, char* copy) {
  if (const ScanWay way = ChosenScanWay(); way != ScanWay::Portable) {
#if defined(__x86_64__)
    if (way == ScanWay::Widest && text.size() >= 32 && HasAvx2()) return CountBytesBelowAvx2(text, flip, limit, copy);
#endif
#if defined(__SSE2__)
    if (text.size() >= 16) return CountBytesBelowSse2(text, flip, limit, copy);
#endif
  }
  return CountBytesBelowPortably(text, flip, limit, copy);
}

}  // namespace

std::size_t CountBytesBelow(std::string_view text, unsigned char limit, char* copy) {
  return CountFlippedBelow(text, 0, limit, copy);
}

std::size_t CountByte(std::string_view text, char byte) {
  return CountFlippedBelow(text, static_cast<unsigned char>(byte), 1, nullptr);
}

bool NoByteBelow(std::string_view text, unsigned char limit) {
  const auto below = [limit](std::size_t, auto word, auto fresh) { return (BelowMarks(word, limit) & fresh) != 0; };
  if (text.size() >= 8) return !AnyWord<std::uint64_t>(text.data(), text.size(), below);
  if (text.size() >= 4) return !AnyWord<std::uint32_t>(text.data(), text.size(), below);
  unsigned char lowest = 255;
  for (char c : text) lowest = std::min(lowest, static_cast<unsigned char>(c));
  return lowest >= limit;
}

bool CopyShortRunAbove(std::string_view text, unsigned char limit, char* to) {
  const auto copied = [limit, to](std::size_t at, auto word, auto fresh) {
    if ((BelowMarks(word, limit) & fresh) != 0) return true;
    std::memcpy(to + at, &word, sizeof word);
    return false;
  };
  if (text.size() >= 8) return !AnyWord<std::uint64_t>(text.data(), text.size(), copied);
  return !AnyWord<std::uint32_t>(text.data(), text.size(), copied);
}

}  // namespace kaldo
