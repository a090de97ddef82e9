#include "guess/guesser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/code_meanings.h"
#include "convert/utf8.h"
#include "guess/char_class.h"
#include "guess/letter_models.h"
#include "guess/line_costs.h"

namespace kaldo {
namespace {

// A byte that means nothing costs as much as the least likely pair.
constexpr std::uint64_t kNothingCost = 255;
// A byte from 80h on that a code reads as a character of no class of its own
// (a box piece, a Latin letter with a mark): rare in Cyrillic text, where
// such bytes are letters and quotes. Without this cost a word in capitals
// of a code with case reads cheaper as box pieces of a code without.
constexpr std::uint8_t kStrayCost = 48;
// How much more than the best reading (in eighths of a bit) the best one
// that gives other letters must cost for the guess to be sure: chosen on
// held-out text so that a sure answer is wrong at most once in 1000 at
// every size (bench/guess_eval.py).
constexpr std::uint64_t kUnsureMargin = 20;
// The code of English text: ASCII, every other byte some other character.
constexpr CodeNumber kEnglishText = -1;

// How a code reads a byte, in the classes of one language's table.
struct ModelReading {
  std::array<std::uint8_t, 256> first{};   // the byte's meaning
  std::array<std::uint8_t, 256> second{};  // another letter the table gives it (852's 72h: Щ and Р), else first
  std::array<std::uint8_t, 256> after{};   // its case context for the next letter
  std::array<std::array<std::uint8_t, 256>, kCaseContexts> caseCost{};
  std::array<std::uint8_t, 256> extra{};    // what the byte costs beside its pair: kNothingCost, kStrayCost or 0
  std::array<bool, 256> cyrillic{};         // a Cyrillic letter
};

struct Hypothesis {
  CodeNumber code;
  bool caseless;  // the code gives some letter's capital and small form one byte
  Language language;
  ModelReading reading;
  Meanings letters;  // each byte's meaning, a Cyrillic capital as its small letter
};

// The meanings with each Cyrillic capital as its small letter.
constexpr Meanings SmallLetters(Meanings meanings) {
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

constexpr std::array<ByteInfo, 256> ReadCode(CodeNumber code, bool& anyCaseless) {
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
  for (std::size_t position = kFirstCapitalPosition; position <= kYeryPosition; ++position) {
    if (table[position] == '?') continue;
    ByteInfo& byte = bytes[static_cast<unsigned char>(table[position])];
    const CharInfo letter = InfoOf(PositionCharacter(table, position));
    if (letter.charClass != byte.first) byte.second = letter.charClass;
    if (letter.letterCase != byte.letterCase) {
      byte.caseless = true;
      byte.after = kAfterSmall;
      anyCaseless = true;
    }
  }
  // A code without Ы writes ы as "?".
  if (table[kYeryPosition] == '?') bytes['?'].second = InfoOf(U'ы').charClass;
  return bytes;
}

constexpr Hypothesis MakeHypothesis(CodeNumber code, Language language) {
  const LetterModel& model = kLetterModels[static_cast<std::size_t>(language)];
  const bool english = language == kEnglish;
  Hypothesis h{code, false, language, {}, {}};
  // The row says whether the code has case; its table must agree.
  h.caseless = code != kEnglishText && !RowOf(code).hasCase;
  bool tableCaseless = false;
  const std::array<ByteInfo, 256> bytes = ReadCode(code, tableCaseless);
  if (tableCaseless != h.caseless) throw "the row's case disagrees with its table";
  if (!english) h.letters = SmallLetters(MeaningsOf(code, TableFor(code)));
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    const ByteInfo& byte = bytes[b];
    h.reading.first[b] = static_cast<std::uint8_t>(ModelClass(byte.first, english));
    h.reading.second[b] = static_cast<std::uint8_t>(ModelClass(byte.second, english));
    h.reading.after[b] = static_cast<std::uint8_t>(byte.after);
    const bool stray = !english && b >= 0x80 && byte.first == kOtherClass;
    h.reading.extra[b] = byte.nothing ? static_cast<std::uint8_t>(kNothingCost) : stray ? kStrayCost : 0;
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

constexpr std::size_t kBuiltInCount = [] {
  std::size_t count = 0;
  for (const CodeRow& row : kCodeRows) count += row.form == CodeForm::kBuiltIn;
  return count;
}();

// Every built-in code as Bulgarian and as Russian text, in the order of the
// rows, and English last.
constexpr std::array<Hypothesis, 2 * kBuiltInCount + 1> kHypotheses = [] {
  std::array<Hypothesis, 2 * kBuiltInCount + 1> all{};
  std::size_t i = 0;
  for (const CodeRow& row : kCodeRows) {
    if (row.form != CodeForm::kBuiltIn) continue;
    all[i++] = MakeHypothesis(row.number, kBulgarian);
    all[i++] = MakeHypothesis(row.number, kRussian);
  }
  all[i] = MakeHypothesis(kEnglishText, kEnglish);
  return all;
}();

// The cost of a pair of bytes as letters and other characters, case aside.
std::uint64_t LetterPairCost(const Hypothesis& h, unsigned previous, unsigned current) {
  const ModelReading& r = h.reading;
  const LetterModel& model = kLetterModels[static_cast<std::size_t>(h.language)];
  const std::uint8_t* pairs = model.pairs.data();
  const auto cost = [&](std::uint8_t a, std::uint8_t b) {
    return pairs[static_cast<std::size_t>(a) * static_cast<std::size_t>(model.classes) + b];
  };
  std::uint8_t pair = cost(r.first[previous], r.first[current]);
  if (r.second[previous] != r.first[previous] || r.second[current] != r.first[current]) {
    pair = std::min({pair, cost(r.second[previous], r.first[current]), cost(r.first[previous], r.second[current]),
                     cost(r.second[previous], r.second[current])});
  }
  return pair + std::uint64_t{r.extra[current]};
}

// The same with the case of the second byte after the first.
std::uint64_t PairCost(const Hypothesis& h, unsigned previous, unsigned current) {
  return LetterPairCost(h, previous, current) + h.reading.caseCost[h.reading.after[previous]][current];
}

// What the reading of UTF-8 text counts of a character, its kind: a blank,
// punctuation or other character with the case context it makes (0-17),
// else a letter's class and case (18 on).
constexpr int kOtherKinds = 3 * kCaseContexts;
constexpr int kCharKinds = kOtherKinds + 2 * (kCharClasses - kFirstCyrillicClass);

constexpr std::uint8_t KindOf(char32_t c) {
  const CharInfo info = InfoOf(c);
  if (info.charClass < kFirstCyrillicClass) return static_cast<std::uint8_t>(info.charClass * kCaseContexts + info.after);
  return static_cast<std::uint8_t>(kOtherKinds + 2 * (info.charClass - kFirstCyrillicClass) +
                                   (info.letterCase == LetterCase::kCapital));
}

constexpr int ClassOfKind(int kind) {
  return kind < kOtherKinds ? kind / kCaseContexts : kFirstCyrillicClass + (kind - kOtherKinds) / 2;
}

// The case context a character of the kind makes, and its case.
constexpr int AfterKind(int kind) {
  if (kind < kOtherKinds) return kind % kCaseContexts;
  return (kind - kOtherKinds) % 2 == 1 ? kAfterCapital : kAfterSmall;
}
constexpr LetterCase CaseOfKind(int kind) {
  if (kind < kOtherKinds) return LetterCase::kNone;
  return (kind - kOtherKinds) % 2 == 1 ? LetterCase::kCapital : LetterCase::kSmall;
}

// A byte pair that begins neither an ASCII character nor a two-byte one.
constexpr std::uint8_t kNoShortForm = 0xFF;
static_assert(kCharKinds < kNoShortForm);

// The kind of the character that each pair of bytes begins, by the first
// byte times 256 plus the second: ASCII (the second byte aside) and two-byte
// characters (every Cyrillic letter) looked up at once; kNoShortForm for
// any other pair.
constexpr std::array<std::uint8_t, 0x10000> kShortFormKinds = [] {
  std::array<std::uint8_t, 0x10000> all{};
  all.fill(kNoShortForm);
  for (char32_t c = 0; c < 0x800; ++c) {
    char form[4]{};
    const std::size_t length = EncodeUtf8(c, form);
    const auto lead = static_cast<std::size_t>(static_cast<unsigned char>(form[0])) << 8;
    if (length == 1) {
      std::fill_n(all.begin() + static_cast<std::ptrdiff_t>(lead), 0x100, KindOf(c));
    } else {
      all[lead | static_cast<unsigned char>(form[1])] = KindOf(c);
    }
  }
  return all;
}();

// The counts of UTF-8 text: pairs of character kinds, and bytes that begin
// no character.
struct Utf8Counts {
  std::array<std::uint32_t, kCharKinds * kCharKinds> pairs{};
  std::array<std::uint16_t, kCharKinds * kCharKinds> seen{};  // the pairs counted, each once
  std::size_t seenCount = 0;
  std::uint64_t nothing = 0;
  std::size_t previous = 0;  // the kind of the last character counted
};

// Counts the characters that begin from `at` to before `stop`; gives where
// the next begins, or the sample's size where it ends within a character.
std::size_t CountCharacters(std::string_view sample, std::size_t at, std::size_t stop, Utf8Counts& counts) {
  const std::uint8_t* const kinds = kShortFormKinds.data();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(sample.data());
  std::uint32_t* const pairs = counts.pairs.data();
  std::uint16_t* const seen = counts.seen.data();
  std::size_t seenCount = counts.seenCount, previous = counts.previous;
  const auto count = [&](std::size_t kind) {
    const std::size_t pair = previous * kCharKinds + kind;
    if (pairs[pair]++ == 0) seen[seenCount++] = static_cast<std::uint16_t>(pair);
    previous = kind;
  };
  const std::size_t beforeLast = std::min(stop, sample.size() - 1);
  while (at < stop) {
    while (at < beforeLast) {
      const unsigned lead = bytes[at];
      const std::size_t kind = kinds[lead << 8 | bytes[at + 1]];
      if (kind == kNoShortForm) break;
      count(kind);
      at += 1 + (lead >> 7);
    }
    if (at >= stop) break;
    // Any other character, a byte that begins none, or the last byte.
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(sample.substr(at), c);
    if (length == 0 && IsWellFormedUtf8(sample.substr(at), true)) {  // a character cut at the end
      at = sample.size();
      break;
    }
    count(KindOf(length == 0 ? 0xFFFD : c));
    counts.nothing += length == 0;
    at += std::max<std::size_t>(length, 1);
  }
  counts.seenCount = seenCount;
  counts.previous = previous;
  return at;
}

// The cost of each pair of kinds in Bulgarian and in Russian, the case of
// the second after the first included.
using KindPairCosts = std::array<std::uint16_t, kCharKinds * kCharKinds>;

constexpr std::array<KindPairCosts, 2> kCyrillicKindPairCosts = [] {
  std::array<KindPairCosts, 2> all{};
  for (const Language language : {kBulgarian, kRussian}) {
    const LetterModel& model = kLetterModels[static_cast<std::size_t>(language)];
    for (int first = 0; first < kCharKinds; ++first) {
      for (int second = 0; second < kCharKinds; ++second) {
        const auto row = static_cast<std::size_t>(ModelClass(ClassOfKind(first), false));
        const auto column = static_cast<std::size_t>(ModelClass(ClassOfKind(second), false));
        const CaseCosts& cases = model.cases[AfterKind(first)];
        const LetterCase letterCase = CaseOfKind(second);
        const int caseCost = letterCase == LetterCase::kSmall ? cases.small
                             : letterCase == LetterCase::kCapital ? cases.capital : 0;
        all[static_cast<std::size_t>(language)][static_cast<std::size_t>(first * kCharKinds + second)] =
            static_cast<std::uint16_t>(model.pairs[row * static_cast<std::size_t>(model.classes) + column] + caseCost);
      }
    }
  }
  return all;
}();

// The cost of the counted characters, as the cheaper of Bulgarian and Russian.
std::uint64_t CostOf(const Utf8Counts& counts) {
  const std::array<KindPairCosts, 2>& costs = kCyrillicKindPairCosts;
  std::uint64_t totals[] = {0, 0};
  for (std::size_t i = 0; i < counts.seenCount; ++i) {
    const std::size_t pair = counts.seen[i];
    totals[0] += std::uint64_t{counts.pairs[pair]} * costs[0][pair];
    totals[1] += std::uint64_t{counts.pairs[pair]} * costs[1][pair];
  }
  return std::min(totals[0], totals[1]) + counts.nothing * kNothingCost;
}

// The sample as UTF-8 text, as the cheaper of Bulgarian and Russian, from the
// counts of its characters. UINT64_MAX once it exceeds `bound` or far exceeds
// its share of the bytes read (checked each time the bytes read double): it
// cannot win, or is read as something else. Gives whether it holds a
// Cyrillic letter.
std::uint64_t Utf8Cost(std::string_view sample, std::uint64_t bound, bool& cyrillic, Utf8Counts& counts) {
  counts.seenCount = 0;
  counts.nothing = 0;
  counts.previous = KindOf(U' ');
  bool stopped = false;
  for (std::size_t at = 0, checkpoint = 64; at < sample.size() && !stopped; checkpoint *= 2) {
    at = CountCharacters(sample, at, std::min(checkpoint, sample.size()), counts);
    // Past the bound it cannot win; past twice the bound's share of the bytes
    // read so far it is read as something else.
    const std::uint64_t share = 2 * bound / sample.size() * at + 16 * kNothingCost;
    stopped = at < sample.size() && CostOf(counts) > std::min(bound, share);
  }
  const std::uint64_t result = stopped ? UINT64_MAX : CostOf(counts);
  cyrillic = false;
  for (std::size_t i = 0; i < counts.seenCount; ++i) {
    const int charClass = ClassOfKind(counts.seen[i] % kCharKinds);
    cyrillic = cyrillic || (charClass >= kFirstCyrillicClass && charClass < kFirstLatinClass);
    counts.pairs[counts.seen[i]] = 0;
  }
  return result;
}

// The code that reads every byte as `code` does but lacks its box pieces
// (1251 of 1250): the two are one candidate, told apart by drawn lines. The
// code itself where there is none.
constexpr CodeNumber WithoutBoxes(CodeNumber code) {
  const std::string_view table = TableFor(code);
  if (table.empty()) return code;
  for (const CodeRow& row : kCodeRows) {
    const std::string_view other = TableFor(row.number);
    if (other.empty() || row.number == code || other.substr(0, kFirstBoxPosition) != table.substr(0, kFirstBoxPosition))
      continue;
    if (other.substr(kFirstBoxPosition).find_first_not_of('?') == std::string_view::npos &&
        table.substr(kFirstBoxPosition).find_first_not_of('?') != std::string_view::npos)
      return row.number;
  }
  return code;
}

// The code with box pieces that WithoutBoxes gives `code` for (1250 of 1251);
// the code itself where there is none.
constexpr CodeNumber WithBoxes(CodeNumber code) {
  for (const CodeRow& row : kCodeRows) {
    if (row.number != code && WithoutBoxes(row.number) == code) return row.number;
  }
  return code;
}
static_assert(WithoutBoxes(1250) == 1251 && WithBoxes(1251) == 1250 && WithBoxes(1) == 1);

// Whether two bytes in a row stand at the box positions of the table (drawn
// lines).
bool HasBoxBytesInARow(std::string_view sample, std::string_view table) {
  std::array<bool, 256> box{};
  for (std::size_t position = kFirstBoxPosition; position < kTableLength; ++position)
    box[static_cast<unsigned char>(table[position])] = true;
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

// Whether the code is one of the candidates (none: every code is).
bool IsCandidate(CodeNumber code, std::span<const CodeNumber> candidates) {
  return candidates.empty() || std::find(candidates.begin(), candidates.end(), code) != candidates.end();
}

// The counts of a sample's byte pairs, in a table with a row and a column
// for each byte the sample holds: a sample of few kinds of byte touches and
// clears little. `counts` is zero between guesses and grows only for a
// sample that holds more kinds of byte than any before.
struct BytePairCounts {
  std::vector<std::uint32_t> counts;
  std::vector<std::uint16_t> seen;     // the byte pairs counted, each once, the first byte times 256 plus the second
  std::vector<std::uint32_t> tallies;  // how often each of them came
};

// Counts the byte pairs of the sample into `pairs.seen` and `pairs.tallies`,
// leaving `pairs.counts` zero; `present` the bytes it holds.
void CountBytePairs(std::string_view sample, std::array<bool, 256>& present, BytePairCounts& pairs) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(sample.data());
  present = {};
  for (std::size_t i = 0; i < sample.size(); ++i) present[bytes[i]] = true;
  std::array<std::uint32_t, 256> column{}, row{};
  std::uint32_t held = 0;
  for (std::size_t byte = 0; byte < present.size(); ++byte) column[byte] = present[byte] ? held++ : 0;
  for (std::size_t byte = 0; byte < present.size(); ++byte) row[byte] = column[byte] * held;
  if (pairs.counts.size() < std::size_t{held} * held) pairs.counts.resize(std::size_t{held} * held);
  pairs.seen.clear();
  std::uint32_t* const counts = pairs.counts.data();
  for (std::size_t i = 1; i < sample.size(); ++i) {
    if (counts[row[bytes[i - 1]] + column[bytes[i]]]++ == 0)
      pairs.seen.push_back(static_cast<std::uint16_t>(bytes[i - 1] << 8 | bytes[i]));
  }
  pairs.tallies.resize(pairs.seen.size());
  for (std::size_t j = 0; j < pairs.seen.size(); ++j) {
    std::uint32_t& count = counts[row[pairs.seen[j] >> 8u] + column[pairs.seen[j] & 0xFFu]];
    pairs.tallies[j] = count;
    count = 0;
  }
}

// The cost of the sample in each candidate code (the cheaper language) and
// English last, from the counts of its byte pairs.
std::vector<Score> PairScores(std::string_view sample, std::span<const CodeNumber> candidates,
                              std::array<bool, 256>& present, BytePairCounts& pairs) {
  CountBytePairs(sample, present, pairs);
  const std::vector<std::uint16_t>& seen = pairs.seen;
  std::array<bool, 256> following{};  // the bytes that follow another
  for (const std::uint16_t pair : seen) following[pair & 0xFFu] = true;
  std::vector<Score> scores;
  for (const Hypothesis& h : kHypotheses) {
    if (h.code != kEnglishText && !IsCandidate(h.code, candidates)) continue;
    // A code that reads no byte after another as a Cyrillic letter cannot
    // win: it is left out unweighed.
    bool cyrillic = false;
    for (std::size_t byte = 0; byte < following.size(); ++byte) cyrillic = cyrillic || (following[byte] && h.reading.cyrillic[byte]);
    if (!cyrillic && h.code != kEnglishText) continue;
    std::uint64_t cost = 0;
    for (std::size_t j = 0; j < seen.size(); ++j)
      cost += pairs.tallies[j] * PairCost(h, seen[j] >> 8u, seen[j] & 0xFFu);
    if (!scores.empty() && scores.back().code == h.code) {
      if (cost < scores.back().cost) scores.back() = {h.code, cost, cyrillic, &h};
    } else {
      scores.push_back({h.code, cost, cyrillic, &h});
    }
  }
  return scores;
}

// The runs of at least two bytes from 80h on in the sample, each followed by
// a blank, in `runs` (which it reuses): the Cyrillic words of a sample that
// is mostly English, where the English between them would outweigh them (a
// lone such byte is more often a Latin letter with a mark). Empty where
// there are none.
std::string_view HighByteRuns(std::string_view sample, std::string& runs) {
  runs.clear();
  const auto high = [&](std::size_t at) { return static_cast<unsigned char>(sample[at]) >= 0x80; };
  for (std::size_t at = 0; at < sample.size(); ++at) {
    if (!high(at)) continue;
    std::size_t end = at + 1;
    while (end < sample.size() && high(end)) ++end;
    if (end - at >= 2) (runs += sample.substr(at, end - at)) += ' ';
    at = end;
  }
  return runs;
}

}  // namespace

bool IsUtf16(std::string_view sample) {
  if (sample.starts_with("\xFF\xFE") || sample.starts_with("\xFE\xFF")) return true;
  if (sample.size() < 2) return false;
  for (std::size_t at = 0; at + 2 <= sample.size(); at += 2) {
    const auto low = static_cast<unsigned char>(sample[at]), high = static_cast<unsigned char>(sample[at + 1]);
    if (high == 0x04) continue;
    const bool control = low < 0x20 ? low != '\t' && low != '\n' && low != '\f' && low != '\r' && low != 0x1A
                                    : low >= 0x7F && low < 0xA0;
    if (high != 0 || control) return false;
  }
  return true;
}


struct GuessScratch::Counts {
  BytePairCounts bytePairs;
  std::unique_ptr<Utf8Counts> utf8;  // made by the first guess that weighs UTF-8
  std::string runs;                  // HighByteRuns
};

GuessScratch::GuessScratch() : counts(std::make_unique<Counts>()) {}
GuessScratch::~GuessScratch() = default;

CodeGuess GuessCode(std::string_view sample, std::span<const CodeNumber> candidates) {
  GuessScratch scratch;
  return GuessCode(sample, scratch, candidates);
}

bool CanBeGuessed(CodeNumber code) {
  const CodeForm form = FormOf(code);
  return IsCode(code) && (form == CodeForm::kBuiltIn || form == CodeForm::kUtf8 || form == CodeForm::kUtf16);
}

namespace {

// The code a score names: of a code and its twin without box pieces, the
// twin unless bytes at the box positions stand next to each other; the
// score's own code where the other is no candidate.
CodeNumber NamedCode(const Score& score, std::string_view sample, std::span<const CodeNumber> candidates) {
  CodeNumber code = WithoutBoxes(score.code);
  if (const CodeNumber boxed = WithBoxes(code); boxed != code && HasBoxBytesInARow(sample, TableFor(boxed)))
    code = boxed;
  return IsCandidate(code, candidates) ? code : score.code;
}

// The guess from the whole sample, each byte weighed alike; UTF-8 is a
// candidate only where the sample is well-formed UTF-8 (`utf8Possible`).
CodeGuess GuessWhole(std::string_view sample, bool utf8Possible, std::span<const CodeNumber> candidates,
                     GuessScratch& scratch) {
  std::array<bool, 256> present{};
  std::vector<Score> scores = PairScores(sample, candidates, present, scratch.counts->bytePairs);
  const Score english = scores.back();
  scores.pop_back();
  // A code and its twin without box pieces (1250, 1251) read alike but for
  // the box positions: one code here, told apart by the drawn lines at the end.
  const auto family = [](CodeNumber code) { return WithoutBoxes(code); };
  std::uint64_t best = english.cost;
  for (const Score& s : scores) best = std::min(best, s.cost);
  // The other code forms after the 8-bit codes. ASCII holds no Cyrillic
  // letter in UTF-8.
  const bool ascii = std::find(present.begin() + 0x80, present.end(), true) == present.end();
  if (utf8Possible && !ascii && IsCandidate(kUtf8Code, candidates)) {
    bool utf8Cyrillic = false;
    if (!scratch.counts->utf8) scratch.counts->utf8 = std::make_unique<Utf8Counts>();
    const std::uint64_t utf8 = Utf8Cost(sample, best, utf8Cyrillic, *scratch.counts->utf8);
    scores.push_back({kUtf8Code, utf8, utf8Cyrillic, nullptr});
  }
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
  // The best reading with other letters than the winner's, and how close it
  // comes to the cheapest.
  const auto sameLetters = [&](const Score& a, const Score& b) {
    if (a.hypothesis == nullptr || b.hypothesis == nullptr) return a.hypothesis == b.hypothesis;
    return family(a.code) == family(b.code) || SameLetters(a, b, present);
  };
  const Score* other = nullptr;
  std::uint64_t cheapest = UINT64_MAX;
  for (const Score& s : scores) {
    if (!s.cyrillic) continue;
    cheapest = std::min(cheapest, s.cost);
    if (!sameLetters(s, *winner) && (other == nullptr || better(s, *other))) other = &s;
  }
  CodeGuess guess{true, NamedCode(*winner, sample, candidates)};
  if (other != nullptr && other->cost - cheapest < kUnsureMargin) {
    guess.unsure = true;
    guess.other = NamedCode(*other, sample, candidates);
  }
  return guess;
}

}  // namespace

namespace {

// The cost of a line read by the hypothesis, after a blank and before its
// line end.
std::uint64_t ReadingCost(const Hypothesis& h, std::string_view line) {
  unsigned previous = ' ';
  std::uint64_t cost = 0;
  for (const char c : line) {
    const auto current = static_cast<unsigned char>(c);
    cost += PairCost(h, previous, current);
    previous = current;
  }
  return cost + PairCost(h, previous, '\n');
}

// The cost of a line of well-formed UTF-8 as the cheaper of Bulgarian and
// Russian text.
std::uint64_t Utf8LineCost(std::string_view line) {
  std::uint64_t totals[] = {0, 0};
  std::size_t previous = KindOf(U' ');
  const auto count = [&](std::size_t kind) {
    for (std::size_t language = 0; language < 2; ++language)
      totals[language] += kCyrillicKindPairCosts[language][previous * kCharKinds + kind];
    previous = kind;
  };
  for (std::size_t at = 0; at < line.size();) {
    char32_t c = 0;
    at += std::max<std::size_t>(DecodeUtf8(line.substr(at), c), 1);
    count(KindOf(c));
  }
  count(KindOf(U'\n'));
  return std::min(totals[0], totals[1]);
}

}  // namespace

std::vector<CodeNumber> LineCodes(std::span<const CodeNumber> candidates) {
  std::vector<CodeNumber> codes;
  for (const CodeNumber code : BuiltInCodes())
    if (IsCandidate(code, candidates)) codes.push_back(code);
  if (IsCandidate(kUtf8Code, candidates)) codes.push_back(kUtf8Code);
  return codes;
}

void CostLine(std::string_view line, std::span<const CodeNumber> codes, std::span<std::uint64_t> costs) {
  const std::uint64_t english = ReadingCost(kHypotheses.back(), line);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == kUtf8Code) {
      costs[i] = IsWellFormedUtf8(line, false) ? std::min(english, Utf8LineCost(line)) : kNoReading;
      continue;
    }
    costs[i] = english;
    for (const Hypothesis& h : kHypotheses)
      if (h.code == codes[i]) costs[i] = std::min(costs[i], ReadingCost(h, line));
  }
}

// A sample that reads as English as a whole may hold Cyrillic words among
// the English (messages, manual pages, comments): those words alone decide.
// UTF-8 is never the answer for a sample that is no well-formed UTF-8 (a cut
// character at its end aside), and well-formed UTF-8 holds the Cyrillic words
// among English in UTF-8 or not at all.
CodeGuess GuessCode(std::string_view sample, GuessScratch& scratch, std::span<const CodeNumber> candidates) {
  if (IsCandidate(kUtf16Code, candidates) && IsUtf16(sample)) return {true, kUtf16Code};
  const bool utf8 = IsWellFormedUtf8(sample, true);
  // A UTF-8 byte order mark is no text of the sample (read in an 8-bit code
  // it would be three letters).
  if (utf8 && sample.starts_with("\xEF\xBB\xBF")) sample.remove_prefix(3);
  const CodeGuess whole = GuessWhole(sample, utf8, candidates, scratch);
  if (whole.cyrillic) return whole;
  const std::string_view runs = HighByteRuns(sample, scratch.counts->runs);
  if (runs.empty() || runs.size() > sample.size()) return whole;
  const CodeGuess guess = GuessWhole(runs, utf8, candidates, scratch);
  if (guess.cyrillic && guess.code != kUtf8Code && utf8) return {};
  return guess;
}

}  // namespace kaldo
