// Lines into and out of UTF-8 (code 1208), character by character through the
// meanings of an 8-bit code.
#include "convert/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/scan/byte_map.h"
#include "base/scan/byte_scan.h"
#include "base/scan/scan_way.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kaldo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;


// The character of the well-formed UTF-8 sequence that `bytes` begins with,
// and its length; else 0, and `cut` tells whether the bytes end within a
// sequence that is well-formed as far as it goes.
std::size_t Decode(std::string_view bytes, char32_t& c, bool& cut) {
  cut = false;
  if (bytes.empty()) return 0;
  const unsigned char lead = Byte(bytes[0]);
  // The length of the sequence the lead byte begins, its bits, and the range
  // of the byte after it, narrower than 80h-BFh where that rules out an
  // overlong form, a surrogate or a character beyond U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) {
      cut = true;
      return 0;
    }
    const unsigned char next = Byte(bytes[i]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
    c = c << 6 | (next & 0x3Fu);
  }
  return length;
}

// How many "?" the bytes hold, by the vector counts of the bytes below 40h
// and below 3Fh.
std::size_t QuestionMarksIn(std::string_view bytes) {
  return CountBytesBelow(bytes, '?' + 1) - CountBytesBelow(bytes, '?');
}

// Counts the characters of a run of ASCII and two-byte UTF-8 (well-formed),
// put at `to`, that the code lacks: the "?" written for something else than
// a "?"; the first of them, while there is none, told character by
// character.
void CountLacking(const CodeBytes& bytes, std::string_view run, const char* to, std::size_t written,
                  MissingCharacters& missing) {
  const std::size_t lacking = QuestionMarksIn({to, written}) - QuestionMarksIn(run);
  if (lacking == 0) return;
  if (missing.count > 0) {
    missing.count += lacking;
    return;
  }
  for (std::size_t at = 0; at < run.size();) {
    char32_t c = 0;
    at += std::max<std::size_t>(1, DecodeUtf8(run.substr(at), c));
    if (c != U'?' && ByteFor(bytes, c) == '?') CountMissing(missing, c);
  }
}

}  // namespace

std::size_t DecodeUtf8(std::string_view bytes, char32_t& c) {
  bool cut = false;
  return Decode(bytes, c, cut);
}

bool IsWellFormedUtf8(std::string_view bytes, bool cut) {
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t c = 0;
    bool endsWithin = false;
    const std::size_t length = Decode(bytes.substr(at), c, endsWithin);
    if (length == 0) return cut && endsWithin;
    at += length;
  }
  return true;
}

Utf8Forms Utf8FormsOf(const Meanings& meanings) {
  Utf8Forms forms;
  forms.asciiKeeps = true;
  for (std::size_t byte = 0; byte < meanings.size(); ++byte) {
    const char32_t c = meanings[byte] > 0xFFFF ? kReplacement : meanings[byte];
    std::array<char, 4>& form = forms.forms[byte];
    form[3] = static_cast<char>(EncodeUtf8(c, form.data()));
    if (byte < 0x80 && c != byte) forms.asciiKeeps = false;
  }
  DeriveUtf8Steps(forms);
  return forms;
}

std::string_view ToUtf8(const Utf8Forms& forms, std::string_view line, std::string& out) {
  const std::size_t room = kUtf8BytesPerByte * line.size();
  if (out.size() < room) out.resize(room);
  return {out.data(), PutUtf8Forms(forms, line, out.data(), room).written};
}

std::string_view FromUtf8(const CodeBytes& bytes, std::string_view line, std::string& out,
                          MissingCharacters& missing) {
  const std::size_t room = line.size() + kUtf8RunSpare;
  if (out.size() < room) out.resize(room);
  char* const begin = out.data();
  char* to = begin;
  std::size_t at = 0;
  while (at < line.size()) {
    // ASCII and the two-byte characters, the Cyrillic letters among them,
    // many at a time; then the character or the ill-formed byte that ends
    // their run.
    const Utf8Run run = MapTwoByteUtf8(bytes.low.data(), !bytes.asciiKeeps, line.substr(at), to);
    if (std::memchr(to, '?', run.written) != nullptr)
      CountLacking(bytes, line.substr(at, run.read), to, run.written, missing);
    at += run.read;
    to += run.written;
    if (at == line.size()) break;
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(line.substr(at), c);
    const char byte = length == 0 ? '?' : ByteFor(bytes, c);
    // (An ill-formed sequence leaves in c whatever it decoded so far.)
    if (length != 0 && byte == '?' && c == kEllipsis && HasByteFor(bytes, U'.')) {
      std::memset(to, ByteFor(bytes, U'.'), 3);  // as long as the "…" it stands for
      to += 3;
    } else {
      *to++ = byte;
      if (length == 0) CountMissing(missing, kNoMeaning, Byte(line[at]));
      else if (byte == '?' && c != U'?') CountMissing(missing, c);
    }
    at += length == 0 ? 1 : length;
  }
  return {begin, static_cast<std::size_t>(to - begin)};
}

namespace {

constexpr char32_t kFirstSurrogate = 0xD800, kFirstLowSurrogate = 0xDC00, kLastSurrogate = 0xDFFF;

// A unit at `to`, its low byte first.
char* PutUnit(char16_t unit, char* to) {
  to[0] = static_cast<char>(unit & 0xFF);
  to[1] = static_cast<char>(unit >> 8);
  return to + 2;
}

}  // namespace

Utf16Units Utf16UnitsOf(const Meanings& meanings) {
  Utf16Units units;
  for (std::size_t byte = 0; byte < meanings.size(); ++byte) {
    const char32_t c = meanings[byte] > 0xFFFF ? kReplacement : meanings[byte];
    PutUnit(static_cast<char16_t>(c), units.units[byte].data());
  }
  return units;
}

std::string_view ToUtf16(const Utf16Units& units, std::string_view line, std::string& out) {
  if (out.size() < 2 * line.size()) out.resize(2 * line.size());
  char* to = out.data();
  std::size_t at = 0;
  // Four units a store, where a word holds them in their order.
  if constexpr (std::endian::native == std::endian::little) {
    const auto unit = [&](std::size_t i, int shift) {
      std::uint16_t value;
      std::memcpy(&value, units.units[Byte(line[at + i])].data(), 2);
      return std::uint64_t{value} << shift;
    };
    for (; at + 4 <= line.size(); at += 4, to += 8) {
      const std::uint64_t word = unit(0, 0) | unit(1, 16) | unit(2, 32) | unit(3, 48);
      std::memcpy(to, &word, 8);
    }
  }
  for (; at < line.size(); ++at, to += 2) std::memcpy(to, units.units[Byte(line[at])].data(), 2);
  return {out.data(), 2 * line.size()};
}

std::string_view Utf8ToUtf16(std::string_view line, std::string& out, MissingCharacters& missing) {
  // No character takes more units than its UTF-8 form takes bytes.
  if (out.size() < 2 * line.size()) out.resize(2 * line.size());
  char* const begin = out.data();
  char* to = begin;
  for (std::size_t at = 0; at < line.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(line.substr(at), c);
    if (length == 0) {
      c = U'?';
      CountMissing(missing, kNoMeaning, Byte(line[at]));
    }
    at += length == 0 ? 1 : length;
    if (c > 0xFFFF) {
      to = PutUnit(static_cast<char16_t>(kFirstSurrogate + ((c - 0x10000) >> 10)), to);
      c = kFirstLowSurrogate + (c & 0x3FF);
    }
    to = PutUnit(static_cast<char16_t>(c), to);
  }
  return {begin, static_cast<std::size_t>(to - begin)};
}

namespace {

// The UTF-8 form of each character below U+0800 (one unit, one or two bytes)
// as two bytes and its length, so that the units of Latin and Cyrillic text,
// which mixes them, go without a branch on their kind.
constexpr std::array<std::array<char, 3>, 0x800> kShortForms = [] {
  std::array<std::array<char, 3>, 0x800> forms{};
  for (char32_t c = 0; c < forms.size(); ++c) {
    char form[4]{};
    const std::size_t length = EncodeUtf8(c, form);
    forms[c] = {form[0], form[1], static_cast<char>(length)};
  }
  return forms;
}();

#if defined(__x86_64__)
// For each set of the eight units of a vector that are ASCII (a bit each),
// the shuffle that keeps both bytes of the other units' forms and the first
// of theirs.
constexpr std::array<std::array<std::uint8_t, 16>, 256> kDropSecondBytes = [] {
  std::array<std::array<std::uint8_t, 16>, 256> all{};
  for (std::size_t ascii = 0; ascii < all.size(); ++ascii) {
    std::size_t to = 0;
    for (std::uint8_t unit = 0; unit < 8; ++unit) {
      all[ascii][to++] = static_cast<std::uint8_t>(2 * unit);
      if ((ascii >> unit & 1) == 0) all[ascii][to++] = static_cast<std::uint8_t>(2 * unit + 1);
    }
    while (to < 16) all[ascii][to++] = 0x80;
  }
  return all;
}();

// Eight units at a time while all are below U+0800 (Latin and Cyrillic
// text): each unit's UTF-8 form in its two bytes, the second dropped for the
// ASCII ones. Gives the bytes read; `to` moves past what it wrote, and it
// writes up to 16 bytes at once, within 3 bytes per 2 read.
__attribute__((target("avx2,popcnt"))) std::size_t ShortUnitsByVectors(const char* bytes, std::size_t size,
                                                                       bool bigEndian, char*& to) {
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (bigEndian) units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x800)), zero)) != 0xFFFF) break;
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x80)), zero);
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    const __m128i next = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
    const __m128i forms = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, _mm_or_si128(lead, next)));
    const auto asciiUnits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero)));
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDropSecondBytes[asciiUnits].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(forms, shuffle));
    to += 16 - std::popcount(asciiUnits);
  }
  return at;
}
#endif

template <bool kBigEndian>
std::size_t Utf16ToUtf8In(std::string_view bytes, bool ended, char* out, std::size_t& read) {
  const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  constexpr std::size_t kHigh = kBigEndian ? 0 : 1;
  const auto unitAt = [data](std::size_t at) -> char32_t { return char32_t{data[at + kHigh]} << 8 | data[at + 1 - kHigh]; };
  char* to = out;
  std::size_t at = 0;
#if defined(__x86_64__)
  const bool vectors = ChosenScanWay() == ScanWay::Widest && bytes.size() >= 16 && HasAvx2();
  // After the vectors stop at a unit from U+0800 on, the units of that
  // vector go one by one.
  std::size_t byVectorsFrom = 0;
#endif
  for (; at + 2 <= bytes.size(); at += 2) {
#if defined(__x86_64__)
    if (vectors && at >= byVectorsFrom) {
      at += ShortUnitsByVectors(bytes.data() + at, bytes.size() - at, kBigEndian, to);
      byVectorsFrom = at + 16;
      if (at + 2 > bytes.size()) break;
    }
#endif
    char32_t c = unitAt(at);
    if (c < kShortForms.size()) {
      const std::array<char, 3>& form = kShortForms[c];
      std::memcpy(to, form.data(), 2);
      to += form[2];
      continue;
    }
    if (c >= kFirstSurrogate && c <= kLastSurrogate) {
      if (c < kFirstLowSurrogate && at + 4 > bytes.size() && !ended) break;  // its pair may follow
      const char32_t next = at + 4 <= bytes.size() ? unitAt(at + 2) : 0;
      if (c >= kFirstLowSurrogate || next < kFirstLowSurrogate || next > kLastSurrogate) {
        *to++ = kNoUnit;
        continue;
      }
      c = 0x10000 + ((c - kFirstSurrogate) << 10) + (next - kFirstLowSurrogate);
      at += 2;
    }
    to += EncodeUtf8(c, to);
  }
  if (ended && at < bytes.size()) {
    *to++ = kNoUnit;
    at = bytes.size();
  }
  read = at;
  return static_cast<std::size_t>(to - out);
}

}  // namespace

std::size_t Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool ended, char* out, std::size_t& read) {
  return bigEndian ? Utf16ToUtf8In<true>(bytes, ended, out, read) : Utf16ToUtf8In<false>(bytes, ended, out, read);
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char byte : utf8) {
    const unsigned char b = Byte(byte);
    if (b < 0x80 || b >= 0xC0) ++units;      // each character's first byte, and kNoUnit
    if (b >= 0xF0 && b != Byte(kNoUnit)) ++units;  // a character beyond U+FFFF: a surrogate pair
  }
  return units;
}

std::string_view WithoutNoUnits(std::string_view utf8, std::string& out, MissingCharacters& missing) {
  if (utf8.find(kNoUnit) == std::string_view::npos) return utf8;
  out.assign(utf8);
  for (char& byte : out) {
    if (byte != kNoUnit) continue;
    byte = '?';
    CountMissing(missing, kNoMeaning, Byte(kNoUnit));
  }
  return out;
}

}  // namespace kaldo
