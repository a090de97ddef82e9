#include "guess/guesser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/code_meanings.h"
#include "convert/utf8.h"
#include "guess/char_class.h"
#include "guess/letter_stats.h"

namespace kaldo {
namespace {

// A byte that means nothing costs as much as the least likely pair.
constexpr std::uint64_t kNothingCost = 255;
// The code of English text: ASCII, every other byte some other character.
constexpr CodeNumber kEnglishText = -1;

// How a code reads a byte, in the classes of one language's table.
struct ModelReading {
  std::array<std::uint8_t, 256> first{};   // the byte's meaning
  std::array<std::uint8_t, 256> second{};  // another letter the table gives it (852's 72h: Щ and Р), else first
  std::array<std::uint8_t, 256> after{};   // its case context for the next letter
  std::array<std::array<std::uint8_t, 256>, kCaseContexts> caseCost{};
  std::array<std::uint8_t, 256> nothing{};  // the byte means nothing
  std::array<bool, 256> cyrillic{};         // a Cyrillic letter
};

struct Hypothesis {
  CodeNumber code;
  bool caseless;  // the code gives some letter's capital and small form one byte
  const LetterModel* model;
  ModelReading reading;
  Meanings letters;  // each byte's meaning, a Cyrillic capital as its small letter
};

// The character of each table position, as code 1250 (which gives every
// letter a byte of its own) has it.
char32_t LetterAt(std::size_t position) {
  static const Meanings meanings = MeaningsOf(1250, TableFor(1250));
  return meanings[static_cast<unsigned char>(TableFor(1250)[position])];
}

// The meanings with each Cyrillic capital as its small letter.
Meanings SmallLetters(Meanings meanings) {
  for (char32_t& c : meanings) {
    if (c >= 0x400 && c < 0x410) c += 0x50;
    if (c >= 0x410 && c < 0x430) c += 0x20;
  }
  return meanings;
}

struct ByteInfo {
  int first, second;
  LetterCase letterCase;
  bool caseless, nothing;
  CaseContext after;
};

std::array<ByteInfo, 256> ReadCode(CodeNumber code, bool& anyCaseless) {
  std::array<ByteInfo, 256> bytes{};
  const Meanings meanings = code == kEnglishText ? Meanings{} : MeaningsOf(code, TableFor(code));
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    const bool nothing = code == kEnglishText ? false : meanings[b] == kNoMeaning;
    const char32_t c = code == kEnglishText ? (b < 0x80 ? static_cast<char32_t>(b) : 0xFFFD) : meanings[b];
    const CharInfo info = nothing ? CharInfo{kOtherClass, LetterCase::kNone, kAfterOther} : InfoOf(c);
    bytes[b] = {info.charClass, info.charClass, info.letterCase, false, nothing, info.after};
  }
  anyCaseless = false;
  if (code == kEnglishText) return bytes;
  // The letters of the table: a byte at the positions of a capital and its
  // small letter has no case; one at two letters' positions may be either.
  const std::string_view table = TableFor(code);
  for (std::size_t position = 1; position < 64; ++position) {
    if (table[position] == '?') continue;
    ByteInfo& byte = bytes[static_cast<unsigned char>(table[position])];
    const CharInfo letter = InfoOf(LetterAt(position));
    if (letter.charClass != byte.first) byte.second = letter.charClass;
    if (letter.letterCase != byte.letterCase) {
      byte.caseless = true;
      byte.after = kAfterSmall;
      anyCaseless = true;
    }
  }
  // A code without Ы writes ы as "?".
  if (table[63] == '?') bytes['?'].second = InfoOf(U'ы').charClass;
  return bytes;
}

Hypothesis MakeHypothesis(CodeNumber code, Language language) {
  const LetterModel& model = kLetterModels[language];
  const bool english = language == kEnglish;
  Hypothesis h{code, false, &model, {}, {}};
  const std::array<ByteInfo, 256> bytes = ReadCode(code, h.caseless);
  if (!english) h.letters = SmallLetters(MeaningsOf(code, TableFor(code)));
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    const ByteInfo& byte = bytes[b];
    h.reading.first[b] = static_cast<std::uint8_t>(ModelClass(byte.first, english));
    h.reading.second[b] = static_cast<std::uint8_t>(ModelClass(byte.second, english));
    h.reading.after[b] = static_cast<std::uint8_t>(byte.after);
    h.reading.nothing[b] = byte.nothing;
    h.reading.cyrillic[b] = byte.first >= kFirstCyrillicClass && byte.first < kFirstLatinClass;
    for (int context = 0; context < kCaseContexts; ++context) {
      const CaseCosts& costs = model.cases[context];
      std::uint8_t cost = 0;
      if (byte.caseless) {
        cost = costs.unknown;
      } else if (byte.letterCase == LetterCase::kSmall) {
        cost = costs.small;
      } else if (byte.letterCase == LetterCase::kCapital) {
        cost = costs.capital;
      }
      h.reading.caseCost[static_cast<std::size_t>(context)][b] = cost;
    }
  }
  return h;
}

// Every built-in code as Bulgarian and as Russian text, and English.
const std::vector<Hypothesis>& Hypotheses() {
  static const std::vector<Hypothesis> hypotheses = [] {
    std::vector<Hypothesis> all;
    for (const CodeNumber code : BuiltInCodes()) {
      all.push_back(MakeHypothesis(code, kBulgarian));
      all.push_back(MakeHypothesis(code, kRussian));
    }
    all.push_back(MakeHypothesis(kEnglishText, kEnglish));
    return all;
  }();
  return hypotheses;
}

// The cost of a pair of bytes as letters and other characters, case aside.
std::uint64_t LetterPairCost(const Hypothesis& h, unsigned previous, unsigned current) {
  const ModelReading& r = h.reading;
  const std::uint8_t* pairs = h.model->pairs;
  const auto cost = [&](std::uint8_t a, std::uint8_t b) {
    return pairs[static_cast<std::size_t>(a) * static_cast<std::size_t>(h.model->classes) + b];
  };
  std::uint8_t pair = cost(r.first[previous], r.first[current]);
  if (r.second[previous] != r.first[previous] || r.second[current] != r.first[current]) {
    pair = std::min({pair, cost(r.second[previous], r.first[current]), cost(r.first[previous], r.second[current]),
                     cost(r.second[previous], r.second[current])});
  }
  return pair + (r.nothing[current] ? kNothingCost : 0);
}

// The same with the case of the second byte after the first.
std::uint64_t PairCost(const Hypothesis& h, unsigned previous, unsigned current) {
  return LetterPairCost(h, previous, current) + h.reading.caseCost[h.reading.after[previous]][current];
}

// The sample as UTF-8 text, as the cheaper of Bulgarian and Russian; stops
// once both exceed `bound`, or far exceed its share of the bytes read.
// Gives whether it holds a Cyrillic letter.
std::uint64_t Utf8Cost(std::string_view sample, std::uint64_t bound, bool& cyrillic) {
  const LetterModel* models[] = {&kLetterModels[kBulgarian], &kLetterModels[kRussian]};
  std::uint64_t totals[] = {0, 0};
  CharInfo previous{kBlankClass, LetterCase::kNone, kAfterBlank};
  cyrillic = false;
  for (std::size_t i = 0; i < sample.size();) {
    static const std::array<CharInfo, 0x80> ascii = [] {
      std::array<CharInfo, 0x80> infos{};
      for (char32_t c = 0; c < 0x80; ++c) infos[c] = InfoOf(c);
      return infos;
    }();
    char32_t c = 0;
    const auto lead = static_cast<unsigned char>(sample[i]);
    std::size_t length = lead < 0x80 ? 1 : DecodeUtf8(sample.substr(i), c);
    CharInfo info{kOtherClass, LetterCase::kNone, kAfterOther};
    std::uint64_t extra = 0;
    if (lead < 0x80) {
      info = ascii[lead];
    } else if (length == 0) {
      if (IsWellFormedUtf8(sample.substr(i), true)) break;  // a character cut at the end
      length = 1;
      extra = kNothingCost;
    } else {
      info = InfoOf(c);
    }
    if (info.charClass >= kFirstCyrillicClass && info.charClass < kFirstLatinClass) cyrillic = true;
    for (std::size_t m = 0; m < 2; ++m) {
      const LetterModel& model = *models[m];
      const CaseCosts& cases = model.cases[previous.after];
      const std::size_t row = static_cast<std::size_t>(ModelClass(previous.charClass, false));
      totals[m] += model.pairs[row * static_cast<std::size_t>(model.classes) +
                               static_cast<std::size_t>(ModelClass(info.charClass, false))] + extra;
      if (info.letterCase == LetterCase::kSmall) totals[m] += cases.small;
      if (info.letterCase == LetterCase::kCapital) totals[m] += cases.capital;
    }
    // Past the bound it cannot win; past twice the bound's share of the bytes
    // read so far it is read as something else.
    const std::uint64_t share = 2 * bound / sample.size() * (i + 1) + 16 * kNothingCost;
    if (std::min(totals[0], totals[1]) > std::min(bound, share)) break;
    previous = info;
    i += length;
  }
  return std::min(totals[0], totals[1]);
}

// Whether two bytes in a row stand at 1250's box positions (drawn lines).
bool HasBoxBytesInARow(std::string_view sample) {
  std::array<bool, 256> box{};
  const std::string_view table = TableFor(1250);
  for (std::size_t position = 66; position < kTableLength; ++position) box[static_cast<unsigned char>(table[position])] = true;
  for (std::size_t i = 1; i < sample.size(); ++i) {
    if (box[static_cast<unsigned char>(sample[i - 1])] && box[static_cast<unsigned char>(sample[i])]) return true;
  }
  return false;
}

struct Score {
  CodeNumber code;
  std::uint64_t cost;
  bool cyrillic;  // the code reads some byte of the sample as a Cyrillic letter
  const Hypothesis* hypothesis;  // of the cheaper language; none for UTF-8
};

// Whether two codes give every byte of the sample the same letter, case
// aside, or the same other character.
bool SameLetters(const Score& a, const Score& b, const std::array<bool, 256>& present) {
  for (std::size_t byte = 0; byte < present.size(); ++byte) {
    if (present[byte] && a.hypothesis->letters[byte] != b.hypothesis->letters[byte]) return false;
  }
  return true;
}

// The cost of the sample in each code (the cheaper language) and English,
// from the counts of its byte pairs.
std::vector<Score> PairScores(std::string_view sample, std::array<bool, 256>& present) {
  thread_local std::vector<std::uint32_t> counts(65536);
  thread_local std::vector<std::uint16_t> seen;
  seen.clear();
  for (std::size_t i = 1; i < sample.size(); ++i) {
    const auto pair = static_cast<std::uint16_t>(static_cast<unsigned char>(sample[i - 1]) << 8 |
                                                 static_cast<unsigned char>(sample[i]));
    if (counts[pair]++ == 0) seen.push_back(pair);
  }
  present = {};
  if (!sample.empty()) present[static_cast<unsigned char>(sample[0])] = true;
  for (const std::uint16_t pair : seen) present[pair & 0xFFu] = true;
  std::vector<Score> scores;
  for (const Hypothesis& h : Hypotheses()) {
    std::uint64_t cost = 0;
    bool cyrillic = false;
    for (const std::uint16_t pair : seen) {
      cost += counts[pair] * PairCost(h, pair >> 8u, pair & 0xFFu);
      cyrillic = cyrillic || h.reading.cyrillic[pair & 0xFFu];
    }
    if (!scores.empty() && scores.back().code == h.code) {
      if (cost < scores.back().cost) scores.back() = {h.code, cost, cyrillic, &h};
    } else {
      scores.push_back({h.code, cost, cyrillic, &h});
    }
  }
  for (const std::uint16_t pair : seen) counts[pair] = 0;
  return scores;
}

}  // namespace

CodeGuess GuessCode(std::string_view sample) {
  std::array<bool, 256> present{};
  std::vector<Score> scores = PairScores(sample, present);
  const Score english = scores.back();
  scores.pop_back();
  // 1250 and 1251 read alike but for the box positions: one code here, told
  // apart by the drawn lines at the end.
  const auto family = [](CodeNumber code) { return code == 1250 ? CodeNumber{1251} : code; };
  std::uint64_t best = english.cost;
  for (const Score& s : scores) best = std::min(best, s.cost);
  bool utf8Cyrillic = false;
  const std::uint64_t utf8 = Utf8Cost(sample, best, utf8Cyrillic);
  scores.push_back({kUtf8Code, utf8, utf8Cyrillic, nullptr});
  const auto better = [&](const Score& a, const Score& b) {
    if (a.cost != b.cost) return a.cost < b.cost;
    return family(a.code) < family(b.code);
  };
  const Score* winner = nullptr;
  for (const Score& s : scores) {
    if (s.cyrillic && (winner == nullptr || better(s, *winner))) winner = &s;
  }
  if (winner == nullptr || winner->cost >= english.cost) return {};
  // Where a code with case gives the sample the same letters as the one
  // without, the code with case wins.
  if (winner->hypothesis != nullptr && winner->hypothesis->caseless) {
    const Score* cased = nullptr;
    for (const Score& s : scores) {
      if (s.hypothesis == nullptr || s.hypothesis->caseless || !SameLetters(s, *winner, present)) continue;
      if (cased == nullptr || better(s, *cased)) cased = &s;
    }
    if (cased != nullptr) winner = cased;
  }
  CodeNumber code = family(winner->code);
  if (code == 1251 && HasBoxBytesInARow(sample)) code = 1250;
  return {true, code};
}

}  // namespace kaldo
