// The byte map, the map of short UTF-8 and the bytes into UTF-8, many bytes
// at a time: in 64-bit
// words everywhere, in AVX2 vectors where the processor has them. Every way
// has a twin without vectors, which the tests run as well.
#include "base/scan/byte_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/scan/byte_words.h"
#include "base/scan/scan_way.h"

namespace kaldo {
namespace {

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

// A run of ASCII copied to `to`, a word at a time, then byte by byte; how
// long it is.
std::size_t CopyAsciiRunByWords(std::string_view text, char* to) {
  std::size_t at = 0;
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

// A character at a time; two ASCII bytes in a row, when ASCII keeps, begin
// a run copied word by word.
Utf8Run MapTwoByteUtf8Portably(const char* table, bool asciiChanges, std::string_view text, char* to) {
  std::size_t at = 0, put = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (!asciiChanges && lead < 0x80 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0x80) {
      const std::size_t run = CopyAsciiRunByWords(text.substr(at), to + put);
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

// ---- bytes into UTF-8 ---------------------------------------------------------

// Eight bytes at a time while the room holds their longest forms and one
// byte more (each form is stored as its four bytes): a word of ASCII as it is
// where ASCII keeps, else each byte's form; then byte by byte, each form
// stored as long as it is.
Utf8Run PutUtf8FormsPortably(const Utf8Forms& forms, std::string_view bytes, char* to, std::size_t room) {
  std::size_t at = 0, put = 0;
  for (; bytes.size() - at >= 8 && room - put > 8 * 3; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if (forms.asciiKeeps && (word & kHigh<std::uint64_t>) == 0) {
      std::memcpy(to + put, &word, sizeof word);
      put += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i, word >>= 8) {
      const std::array<char, 4>& form = forms.forms[word & 0xFF];
      std::memcpy(to + put, form.data(), form.size());
      put += static_cast<std::size_t>(form[3]);
    }
  }
  for (; at < bytes.size(); ++at) {
    const std::array<char, 4>& form = forms.forms[static_cast<unsigned char>(bytes[at])];
    const auto length = static_cast<std::size_t>(form[3]);
    if (length > room - put) break;
    std::memcpy(to + put, form.data(), length);
    put += length;
  }
  return {at, put};
}

#if defined(__x86_64__)
// For each set of 8 marks, one for each of 8 bytes whose form is the pair at
// places 2i and 2i + 1 (the byte alone at 2i + 1 when unmarked), the order
// that moves the bytes of the forms to the front.
constexpr std::array<std::array<unsigned char, 16>, 256> kPairOrders = [] {
  std::array<std::array<unsigned char, 16>, 256> orders{};
  for (unsigned marks = 0; marks < 256; ++marks) {
    unsigned char next = 0;
    for (unsigned char place = 0; place < 8; ++place) {
      if ((marks >> place & 1) != 0) orders[marks][next++] = static_cast<unsigned char>(2 * place);
      orders[marks][next++] = static_cast<unsigned char>(2 * place + 1);
    }
  }
  return orders;
}();

// The forms of 8 bytes, each as its pair (`pairs`, the lead first) or, where
// unmarked, as its trail alone, put at `to` (16 bytes written); how many
// bytes they take.
__attribute__((target("avx2,popcnt"))) inline std::size_t PutPairs(__m128i pairs, unsigned marks, char* to) {
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPairOrders[marks].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(pairs, order));
  return 8 + static_cast<std::size_t>(std::popcount(marks));
}

// Windows of 32 bytes while the room holds their longest forms and a byte
// more. A window of ASCII is stored as it is. Else each byte from 80h on
// finds its lead and its trail: by its high nibble, where its sixteen forms
// count up (the trail the nibble's first plus the low nibble), else through
// the table of leads and trails; each ASCII byte stands as its own trail;
// and the pairs, the leads of the ASCII bytes left out, are moved together
// eight bytes at a time. The window is taken up to its first byte whose form
// does not have two bytes; such a byte first in a window goes by itself.
// The rest, a byte at a time.
__attribute__((target("avx2,popcnt"))) Utf8Run PutUtf8FormsAvx2(const Utf8Forms& forms, std::string_view bytes,
                                                                 char* to, std::size_t room) {
  constexpr std::size_t kSize = 32;
  const __m256i nibbleLeads = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(forms.nibbleLeads.data())));
  const __m256i nibbleTrails = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(forms.nibbleTrails.data())));
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  HalfMap leads, trails;
  bool loaded = false;  // at the first window that needs them
  std::size_t at = 0, put = 0;
  while (bytes.size() - at >= kSize && room - put > kSize * 3) {
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + at));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(window));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + put), window);
      at += kSize;
      put += kSize;
      continue;
    }
    const __m256i nibble = _mm256_and_si256(_mm256_srli_epi16(window, 4), lowNibble);
    __m256i lead = _mm256_shuffle_epi8(nibbleLeads, nibble);
    const __m256i zero = _mm256_setzero_si256();
    __m256i trail;
    std::size_t taken = kSize;
    if ((high & static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lead, zero)))) == 0) {
      trail = _mm256_add_epi8(_mm256_shuffle_epi8(nibbleTrails, nibble), _mm256_and_si256(window, lowNibble));
    } else {
      if (!loaded) {
        LoadHalfMap(forms.leads.data(), leads);
        LoadHalfMap(forms.trails.data(), trails);
        loaded = true;
      }
      const __m256i index = _mm256_xor_si256(window, _mm256_set1_epi8(static_cast<char>(0x80)));
      lead = LookUpHalf(leads, index);
      const unsigned others = high & static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lead, zero)));
      taken = static_cast<std::size_t>(std::countr_zero(others | std::uint64_t{1} << kSize));
      if (taken == 0) {
        const std::array<char, 4>& form = forms.forms[static_cast<unsigned char>(bytes[at])];
        std::memcpy(to + put, form.data(), form.size());
        put += static_cast<std::size_t>(form[3]);
        ++at;
        continue;
      }
      trail = LookUpHalf(trails, index);
    }
    trail = _mm256_blendv_epi8(window, trail, window);
    const __m256i first = _mm256_unpacklo_epi8(lead, trail), second = _mm256_unpackhi_epi8(lead, trail);
    std::size_t next = put;
    next += PutPairs(_mm256_castsi256_si128(first), high & 0xFF, to + next);
    next += PutPairs(_mm256_castsi256_si128(second), high >> 8 & 0xFF, to + next);
    next += PutPairs(_mm256_extracti128_si256(first, 1), high >> 16 & 0xFF, to + next);
    PutPairs(_mm256_extracti128_si256(second, 1), high >> 24, to + next);
    const unsigned takenHigh = taken == kSize ? high : high & ((1u << taken) - 1);
    put += taken + static_cast<std::size_t>(std::popcount(takenHigh));
    at += taken;
  }
  const Utf8Run rest = PutUtf8FormsPortably(forms, bytes.substr(at), to + put, room - put);
  return {at + rest.read, put + rest.written};
}
#endif

}  // namespace

void DeriveUtf8Steps(Utf8Forms& forms) {
  forms.leads = {};
  forms.trails = {};
  forms.nibbleLeads = {};
  forms.nibbleTrails = {};
  for (std::size_t byte = 0x80; byte < 256; ++byte) {
    const std::array<char, 4>& form = forms.forms[byte];
    if (form[3] != 2) continue;
    forms.leads[byte - 0x80] = static_cast<unsigned char>(form[0]);
    forms.trails[byte - 0x80] = static_cast<unsigned char>(form[1]);
  }
  for (std::size_t nibble = 8; nibble < 16; ++nibble) {
    const unsigned char* const leads = forms.leads.data() + 16 * (nibble - 8);
    const unsigned char* const trails = forms.trails.data() + 16 * (nibble - 8);
    bool countsUp = leads[0] != 0;
    for (std::size_t low = 1; low < 16; ++low) countsUp = countsUp && leads[low] == leads[0] && trails[low] == trails[0] + low;
    if (!countsUp) continue;
    forms.nibbleLeads[nibble] = leads[0];
    forms.nibbleTrails[nibble] = trails[0];
  }
}

void MapEachByte(const unsigned char* map, bool lowHalfChanges, std::string_view bytes, char* out) {
#if defined(__x86_64__)
  if (ChosenScanWay() == ScanWay::Widest && bytes.size() >= 16 && HasAvx2()) {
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
  if (ChosenScanWay() == ScanWay::Widest && HasAvx2())
    return asciiChanges ? MapTwoByteUtf8Avx2<true>(firstCharacters, text, to)
                        : MapTwoByteUtf8Avx2<false>(firstCharacters, text, to);
#endif
  return MapTwoByteUtf8Portably(firstCharacters, asciiChanges, text, to);
}

Utf8Run PutUtf8Forms(const Utf8Forms& forms, std::string_view bytes, char* to, std::size_t room) {
#if defined(__x86_64__)
  if (ChosenScanWay() == ScanWay::Widest && forms.asciiKeeps && HasAvx2()) return PutUtf8FormsAvx2(forms, bytes, to, room);
#endif
  return PutUtf8FormsPortably(forms, bytes, to, room);
}

}  // namespace kaldo
