// Lines into and out of UTF-8 (code 1208), character by character through the
// meanings of an 8-bit code.
#include "convert/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/scan/byte_map.h"
#include "base/scan/byte_scan.h"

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
  return forms;
}

std::string_view ToUtf8(const Utf8Forms& forms, std::string_view line, std::string& out) {
  // Each form is stored as its four bytes: one byte more than the longest;
  // and a word of ASCII as its eight.
  const std::size_t room = kUtf8BytesPerByte * line.size() + 8;
  if (out.size() < room) out.resize(room);
  char* const begin = out.data();
  char* to = begin;
  const char* from = line.data();
  const char* const end = from + line.size();
  // Eight bytes at a time: a word of ASCII as it is where ASCII keeps its
  // bytes, else each byte's form, the eight looked up apart from each other.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (; end - from >= 8; from += 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    if (forms.asciiKeeps && (word & kHighBits) == 0) {
      std::memcpy(to, from, 8);
      to += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i, word >>= 8) {
      const std::array<char, 4>& form = forms.forms[word & 0xFFu];
      std::memcpy(to, form.data(), form.size());
      to += form[3];
    }
  }
  for (; from < end; ++from) {
    const std::array<char, 4>& form = forms.forms[Byte(*from)];
    std::memcpy(to, form.data(), form.size());
    to += form[3];
  }
  return {begin, static_cast<std::size_t>(to - begin)};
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
    if (byte == '?' && c == kEllipsis && HasByteFor(bytes, U'.')) {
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

}  // namespace kaldo
