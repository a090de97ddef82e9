// The "?" written for what the destination code cannot hold, counted as a
// conversion writes them, with the first of them told apart. Every kind of
// conversion counts here; a "?" that the tables give by position, or that
// stood in the source, is none of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/code_pages.h"

namespace kaldo {

struct MissingCharacters {
  std::size_t count = 0;
  // The first one: its character, or kNoMeaning for a byte that means
  // nothing or begins no well-formed sequence, then `firstByte` is that byte.
  char32_t first = 0;
  std::uint8_t firstByte = 0;
};

// One more "?" for the character c (kNoMeaning: for `byte`, which means
// nothing or begins no well-formed sequence).
inline void CountMissing(MissingCharacters& missing, char32_t c, std::uint8_t byte = 0) {
  if (missing.count++ == 0) {
    missing.first = c;
    missing.firstByte = byte;
  }
}

// The plain forms written for the typographic marks that a code lacks: « » „
// “ ” ″ as ", ‹ › ‚ ‘ ’ ′ as ', the dashes and the minus as -, № as N, the
// no-break space as a blank, • as *; … as three dots (kEllipsis: the one
// plain form longer than its mark).
struct PlainForm {
  char32_t mark;
  char32_t plain;
};
inline constexpr PlainForm kPlainForms[] = {
    {U'«', U'"'},  {U'»', U'"'},  {U'„', U'"'},  {U'“', U'"'}, {U'”', U'"'}, {U'″', U'"'},
    {U'‹', U'\''}, {U'›', U'\''}, {U'‚', U'\''}, {U'‘', U'\''}, {U'’', U'\''}, {U'′', U'\''},
    {U'–', U'-'},  {U'—', U'-'},  {U'‒', U'-'},  {U'−', U'-'},  {U'№', U'N'}, {0xA0, U' '},
    {U'•', U'*'},
};
inline constexpr char32_t kEllipsis = U'…';

}  // namespace kaldo
