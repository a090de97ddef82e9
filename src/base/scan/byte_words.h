// Bytes a word at a time, for the byte scans and the byte maps: the word of
// ones in each byte, of the high bit in each, and a walk over bytes by words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

namespace kaldo {

static_assert(std::endian::native == std::endian::little, "the word scans count bytes from the low end");

template <typename Word>
constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
template <typename Word>
constexpr Word kHigh = static_cast<Word>(0x80 * kOnes<Word>);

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

}  // namespace kaldo
