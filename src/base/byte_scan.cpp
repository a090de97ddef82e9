// Byte scans, the byte map and the map of short UTF-8, many bytes at a time:
// in 64-bit words everywhere; the scans in SSE2 vectors where the processor
// has them (on x86-64 always), the scans and the maps in AVX2 vectors where
// it has those.
// Every way has a twin with narrower vectors or none, which the tests run as
// well.
#include "base/byte_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "base/byte_scan_testing.h"

namespace kaldo {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfData = '\x1A';

static_assert(std::endian::native == std::endian::little, "the word scans count bytes from the low end");

// ---- which way ------------------------------------------------------------

ScanWay gWay = ScanWay::Widest;

#if defined(__x86_64__)
// Whether the processor has AVX2 and the system keeps its registers; asked
// at the first use, so that a run that maps nothing never asks.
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

// ---- words ------------------------------------------------------------------

template <typename Word>
constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
template <typename Word>
constexpr Word kHigh = static_cast<Word>(0x80 * kOnes<Word>);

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

// Goes through the n bytes from p (at least one word) a word at a time:
// visit(at, word, fresh) for each whole word, then for the last word of the
// bytes when they end inside one, overlapping the one before; `fresh` holds
// the high bit of each byte that no word before held. Stops at the first
// visit that returns true, and returns whether one did.
template <typename Word, typename Visit>
[[gnu::always_inline]] inline bool AnyWord(const char* p, std::size_t n, Visit visit) {
  constexpr std::size_t kSize = sizeof(Word);
  std::size_t at = 0;
  for (; n - at >= kSize; at += kSize) {
    Word word;
    std::memcpy(&word, p + at, kSize);
    if (visit(at, word, kHigh<Word>)) return true;
  }
  if (at == n) return false;
  const std::size_t seen = kSize - (n - at);
  Word word;
  std::memcpy(&word, p + n - kSize, kSize);
  return visit(n - kSize, word, static_cast<Word>(kHigh<Word> << (8 * seen)));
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

// A word at a time, every byte counted once.
std::size_t CountBytesBelowPortably(std::string_view text, unsigned char limit, char* copy) {
  if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
  std::size_t count = 0;
  if (text.size() < 8) {
    for (char c : text) count += static_cast<unsigned char>(c) < limit;
    return count;
  }
  AnyWord<std::uint64_t>(text.data(), text.size(), [&count, limit](std::size_t, std::uint64_t word, std::uint64_t fresh) {
    count += static_cast<std::size_t>(std::popcount(ExactBelowMarks(word, limit) & fresh));
    return false;
  });
  return count;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, for a text of 16 bytes or more, each lane counting
// up to 255 before the sum is taken; the last sixteen bytes overlap those
// before, which are not counted again.
std::size_t CountBytesBelowSse2(std::string_view text, unsigned char limit, char* copy) {
  const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
  const auto below = [highest, copy, text](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), bytes);
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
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
__attribute__((target("avx2"))) inline __m256i Below32(const char* from, __m256i highest, char* copy) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  if (copy != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy), bytes);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, highest), bytes);
}

__attribute__((target("avx2"))) inline std::size_t Sum32(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

__attribute__((target("avx2"))) std::size_t CountBytesBelowAvx2(std::string_view text, unsigned char limit,
                                                                char* copy) {
  const __m256i highest = _mm256_set1_epi8(static_cast<char>(limit - 1));
  const std::size_t whole = text.size() / 32 * 32;
  std::size_t count = 0;
  for (std::size_t at = 0; at < whole;) {
    const std::size_t stop = std::min(whole, at + 255 * 32);
    __m256i lanes = _mm256_setzero_si256();
    for (; at < stop; at += 32)
      lanes = _mm256_sub_epi8(lanes, Below32(text.data() + at, highest, copy == nullptr ? nullptr : copy + at));
    count += Sum32(lanes);
  }
  const std::size_t rest = text.size() - whole;
  if (rest == 0) return count;
  const std::size_t from = text.size() - 32;
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastBytes.data() + rest));
  const __m256i below = Below32(text.data() + from, highest, copy == nullptr ? nullptr : copy + from);
  return count + Sum32(_mm256_sub_epi8(_mm256_setzero_si256(), _mm256_and_si256(below, last)));
}
#endif

// ---- runs of ASCII -------------------------------------------------------------

// From `at` on, a word at a time, then byte by byte.
std::size_t CopyAsciiRunByWords(std::string_view text, char* to, std::size_t at) {
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
    const std::uint64_t high = word & kHigh<std::uint64_t>;
    if (high != 0) return at + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  }
  for (; at < text.size() && static_cast<unsigned char>(text[at]) < 0x80; ++at) to[at] = text[at];
  return at;
}

#if defined(__SSE2__)
std::size_t CopyAsciiRunSse2(std::string_view text, char* to, std::size_t at) {
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high != 0) return at + static_cast<std::size_t>(std::countr_zero(high));
  }
  return CopyAsciiRunByWords(text, to, at);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t CopyAsciiRunAvx2(std::string_view text, char* to) {
  std::size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), bytes);
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    if (high != 0) return at + static_cast<std::size_t>(std::countr_zero(high));
  }
  return CopyAsciiRunSse2(text, to, at);
}
#endif

// ---- the byte map -----------------------------------------------------------

// Eight bytes at a time, all eight looked up before the word is stored, so
// that the store cannot make the compiler reload the map or the bytes.
void MapWithWords(const unsigned char* map, std::string_view bytes, char* out) {
  if (bytes.size() < 8) {
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<char>(map[static_cast<unsigned char>(bytes[i])]);
    return;
  }
  AnyWord<std::uint64_t>(bytes.data(), bytes.size(), [map, out](std::size_t at, std::uint64_t word, std::uint64_t) {
    std::uint64_t mapped = 0;
    for (int i = 0; i < 8; ++i) mapped |= std::uint64_t{map[word >> (8 * i) & 0xFF]} << (8 * i);
    std::memcpy(out + at, &mapped, sizeof mapped);
    return false;
  });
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

// 16 bytes or more. Up to 32 are mapped as their first and their last 16
// in one register; more in blocks of 32, the last block overlapping the one
// before.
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

// ---- UTF-8 of one and two bytes ------------------------------------------------

// The character of the two-byte sequence at `at`, an index into the first
// 2048; 0 when none begins there.
std::size_t TwoByteCharacterAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]), next = static_cast<unsigned char>(text[at + 1]);
  if (lead < 0xC2 || lead > 0xDF || (next & 0xC0) != 0x80) return 0;
  return static_cast<std::size_t>((lead & 0x1Fu) << 6 | (next & 0x3Fu));
}

// A character at a time; two ASCII bytes in a row, when ASCII keeps, begin
// a run copied word by word.
Utf8Run MapTwoByteUtf8Portably(const char* table, bool asciiChanges, std::string_view text, char* to) {
  std::size_t at = 0, put = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (!asciiChanges && lead < 0x80 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0x80) {
      const std::size_t run = CopyAsciiRunByWords(text.substr(at), to + put, 0);
      at += run;
      put += run;
    } else if (lead < 0x80) {
      to[put++] = table[lead];
      ++at;
    } else if (const std::size_t c = TwoByteCharacterAt(text, at); c != 0) {
      to[put++] = table[c];
      at += 2;
    } else {
      break;
    }
  }
  return {at, put};
}

#if defined(__x86_64__)
// Windows of 32 bytes. A text shorter than a window is copied out with
// zeros before it; else the last window ends with the text, overlapping the
// one before. Of each window the characters are taken up to the first byte
// that is neither ASCII nor part of a Cyrillic pair; a pair begun last in
// the window is left to the next; another two-byte character there is taken
// by itself, and the next window begins after it.
constexpr std::size_t kWindow = 32;

// For each set of 8 marks, the places of the marked bytes, first to last.
constexpr std::array<std::array<unsigned char, 8>, 256> kMarkedPlaces = [] {
  std::array<std::array<unsigned char, 8>, 256> places{};
  for (unsigned marks = 0; marks < 256; ++marks) {
    unsigned char next = 0;
    for (unsigned char place = 0; place < 8; ++place)
      if ((marks >> place & 1) != 0) places[marks][next++] = place;
  }
  return places;
}();

// Eight bytes of `half` (the second eight when `second`), those marked moved
// to the front and put at `to`; how many they are.
__attribute__((target("avx2,popcnt"))) inline std::size_t PutMarked(__m128i half, unsigned marks, bool second, char* to) {
  __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kMarkedPlaces[marks].data()));
  if (second) order = _mm_add_epi8(order, _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(half, order));
  return static_cast<std::size_t>(std::popcount(marks));
}

// Each window looked at in vectors: its lead bytes D0h and D1h, its
// continuation bytes 80h-BFh and its ASCII, the bytes taken found from
// those; each byte's character looked up, ASCII through the table's first
// 128 entries, a Cyrillic pair (at its lead byte) through the 128 from
// U+0400, by the lead byte's last bit and the next byte's last six; then
// the bytes that begin the characters taken moved together, eight at a time.
template <bool kAsciiChanges>
__attribute__((target("avx2,popcnt"))) Utf8Run MapTwoByteUtf8Avx2(const char* table, std::string_view text,
                                                                   char* to) {
  const auto* const entries = reinterpret_cast<const unsigned char*>(table);
  HalfMap ascii, cyrillic;
  if (kAsciiChanges) LoadHalfMap(entries, ascii);
  bool cyrillicLoaded = false;  // at the first pair
  alignas(32) char shortText[kWindow] = {};
  const char* start = text.data();
  if (text.size() < kWindow)
    start = static_cast<const char*>(std::memcpy(shortText + kWindow - text.size(), start, text.size()));
  std::size_t at = 0, put = 0;
  while (at < text.size()) {
    // The bytes taken before are skipped, in the last window.
    const std::size_t left = text.size() - at, skip = left < kWindow ? kWindow - left : 0, limit = kWindow - skip;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + at - skip));
    const std::uint64_t high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    if (!kAsciiChanges && high >> skip == 0) {  // ASCII that keeps, as it is
      if (skip == 0)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + put), bytes);
      else
        std::memcpy(to + put, start + at, left);
      at += limit;
      put += limit;
      continue;
    }
    const __m256i leadMarks = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                                _mm256_set1_epi8(static_cast<char>(0xD0)));
    const __m256i continuationMarks = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), bytes);
    const std::uint64_t leads = static_cast<unsigned>(_mm256_movemask_epi8(leadMarks)) >> skip;
    const std::uint64_t continuations = static_cast<unsigned>(_mm256_movemask_epi8(continuationMarks)) >> skip;
    // A lead byte last in the window passes when more bytes follow.
    const std::uint64_t last = std::uint64_t{1} << (limit - 1);
    const std::uint64_t pairs = leads & (continuations >> 1 | (left > kWindow ? last : 0));
    const std::uint64_t good = (~high & 0xFFFFFFFF) >> skip | pairs | (continuations & leads << 1);
    const auto taken = std::min(static_cast<std::size_t>(std::countr_zero(~good)), limit);
    const std::size_t read = taken == limit && (leads & last) != 0 ? limit - 1 : taken;
    const std::uint64_t reading = (std::uint64_t{1} << read) - 1;

    __m256i found = kAsciiChanges ? LookUpHalf(ascii, bytes) : bytes;
    if ((pairs & reading) != 0) {
      if (!cyrillicLoaded) LoadHalfMap(entries + 0x400, cyrillic);
      cyrillicLoaded = true;
      const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, bytes, 0x81), bytes, 1);
      const __m256i index = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(bytes, 6), _mm256_set1_epi8(0x40)),
                                            _mm256_and_si256(next, _mm256_set1_epi8(0x3F)));
      found = _mm256_blendv_epi8(found, LookUpHalf(cyrillic, index), bytes);
    }
    const auto keep = static_cast<unsigned>((~continuations & reading) << skip);
    const __m128i low = _mm256_castsi256_si128(found), upper = _mm256_extracti128_si256(found, 1);
    put += PutMarked(low, keep & 0xFF, false, to + put);
    put += PutMarked(low, keep >> 8 & 0xFF, true, to + put);
    put += PutMarked(upper, keep >> 16 & 0xFF, false, to + put);
    put += PutMarked(upper, keep >> 24, true, to + put);
    at += read;
    if (taken < limit) {
      // Another two-byte character, as a Latin letter, by itself.
      const std::size_t c = TwoByteCharacterAt(text, at);
      if (c == 0) break;
      to[put++] = table[c];
      at += 2;
    }
  }
  return {at, put};
}
#endif

}  // namespace

void UseScans(ScanWay way) { gWay = way; }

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

namespace {

template <bool kLoneLineFeeds>
PlainRun ScanPlainLinesEnded(const char* block, std::size_t begin, std::size_t count) {
  if (gWay == ScanWay::Portable) return ScanPlainRun<PortableStops, kLoneLineFeeds>(block, begin, count);
#if defined(__x86_64__)
  if (gWay == ScanWay::Widest && HasAvx2()) return ScanPlainRunAvx2<kLoneLineFeeds>(block, begin, count);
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

std::size_t CountBytesBelow(std::string_view text, unsigned char limit, char* copy) {
  if (gWay != ScanWay::Portable) {
#if defined(__x86_64__)
    if (gWay == ScanWay::Widest && text.size() >= 32 && HasAvx2()) return CountBytesBelowAvx2(text, limit, copy);
#endif
#if defined(__SSE2__)
    if (text.size() >= 16) return CountBytesBelowSse2(text, limit, copy);
#endif
  }
  return CountBytesBelowPortably(text, limit, copy);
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

std::size_t CopyAsciiRun(std::string_view text, char* to) {
  if (gWay != ScanWay::Portable) {
#if defined(__x86_64__)
    if (gWay == ScanWay::Widest && text.size() >= 32 && HasAvx2()) return CopyAsciiRunAvx2(text, to);
#endif
#if defined(__SSE2__)
    return CopyAsciiRunSse2(text, to, 0);
#endif
  }
  return CopyAsciiRunByWords(text, to, 0);
}

void MapEachByte(const unsigned char* map, bool lowHalfChanges, std::string_view bytes, char* out) {
#if defined(__x86_64__)
  if (gWay == ScanWay::Widest && bytes.size() >= 16 && HasAvx2()) {
    const auto* const from = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* const to = reinterpret_cast<unsigned char*>(out);
    if (lowHalfChanges)
      MapWithVectors<true>(map, from, to, bytes.size());
    else
      MapWithVectors<false>(map, from, to, bytes.size());
    return;
  }
#else
  static_cast<void>(lowHalfChanges);
#endif
  MapWithWords(map, bytes, out);
}

Utf8Run MapTwoByteUtf8(const char* firstCharacters, bool asciiChanges, std::string_view text, char* to) {
#if defined(__x86_64__)
  if (gWay == ScanWay::Widest && HasAvx2())
    return asciiChanges ? MapTwoByteUtf8Avx2<true>(firstCharacters, text, to)
                        : MapTwoByteUtf8Avx2<false>(firstCharacters, text, to);
#endif
  return MapTwoByteUtf8Portably(firstCharacters, asciiChanges, text, to);
}

}  // namespace kaldo
