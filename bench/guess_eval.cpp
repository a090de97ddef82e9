// The code guess on held-out text: cuts samples, guesses them, and times it.
//
//   guess_eval samples HELD_OUT_DIR OUT_DIR [WORDS]
//                                             writes OUT_DIR/manifest.tsv and the samples;
//                                             with WORDS (an English word list) mixed samples too
//   guess_eval time FILE...                   guesses each file (at most its first 1 MiB)
//   guess_eval time-mib FILE                  guesses the first 1 MiB of FILE 100 times
//   guess_eval lines HELD_OUT_DIR             the runs of lines of joined files (below)
//
// HELD_OUT_DIR holds bg.txt, ru.txt and en.txt in UTF-8 (tools/make_letter_stats.py
// --held-out). Each Cyrillic text is put into every code with kaldo's own
// conversion from 1208, then cut at evenly spaced places (wrapping at its end)
// into samples of 40, 200, 1000 and 10000 bytes; English is cut as it is. A
// manifest line: file, language, true code, size, kaldo's answer ("-" for no
// Cyrillic text), and the answers that count as right: every code that reads
// each byte of the sample as the true code does (where the true code has no
// case, as 850 and 852, a Cyrillic letter in either case), and "-" where the
// sample holds no Cyrillic letter.
//
// Besides these: names, two or three words of the Cyrillic text with capitals
// (language "bg-name", "ru-name"), and mixed samples ("bg-mixed",
// "ru-mixed"): English text of en.txt, or words of WORDS, with Cyrillic words
// or a Cyrillic line among them, from a twentieth to half of the bytes (at
// least 20). Codes 7 and 852, which write Cyrillic with the bytes of Latin
// letters, get no mixed samples: English in them is no English.
//
// Joined files (mode "lines"): runs of 3 to 30 lines of the held-out text,
// each in a code other than the run's before it and in either language, two
// or three codes a file, the lines guessed by GuessLineRuns. A line's code is
// right where the code of its run reads every byte of the line as the true
// code does (as above; a run without Cyrillic text is right for a line that
// holds no Cyrillic letter).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert/code_meanings.h"
#include "convert/line_conversion.h"
#include "convert/utf8.h"
#include "guess/guesser.h"
#include "guess/line_guesser.h"

namespace {

using kaldo::CodeNumber;

constexpr std::size_t kMiB = 1 << 20;

std::string ReadFile(const std::filesystem::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::vector<CodeNumber> AllCodes() {
  std::vector<CodeNumber> codes(kaldo::BuiltInCodes().begin(), kaldo::BuiltInCodes().end());
  codes.push_back(kaldo::kUtf8Code);
  return codes;
}

// What each byte means in a code; in 1208 the bytes from 80h on stand for
// parts of characters, unlike any byte of an 8-bit code.
kaldo::Meanings MeaningsFor(CodeNumber code) {
  if (code != kaldo::kUtf8Code) return kaldo::MeaningsOf(code, kaldo::TableFor(code));
  kaldo::Meanings meanings{};
  for (char32_t b = 0; b < 256; ++b) meanings[b] = b < 0x80 ? b : 0x200000 + b;
  return meanings;
}

// Whether the guessed code reads the byte as the true code does; where the
// true code has no case (850 and 852 give a Cyrillic capital and its small
// letter one byte), a Cyrillic letter read in either case.
bool ReadsByteAlike(char32_t truth, char32_t guessed, bool caseless) {
  const auto small = [](char32_t c) {
    if (c >= 0x400 && c < 0x410) return c + 0x50;  // Ѐ-Џ
    return c >= 0x410 && c < 0x430 ? c + 0x20 : c;
  };
  return truth == guessed || (caseless && small(truth) == small(guessed));
}

bool ReadsAlike(const kaldo::Meanings& truth, const kaldo::Meanings& guessed, bool caseless, std::string_view sample) {
  for (const char c : sample) {
    const auto b = static_cast<unsigned char>(c);
    if (!ReadsByteAlike(truth[b], guessed[b], caseless)) return false;
  }
  return true;
}

bool HasCyrillicLetter(const kaldo::Meanings& meanings, std::string_view sample, bool utf8) {
  if (utf8) {
    for (std::size_t i = 0; i + 1 < sample.size(); ++i) {
      const auto lead = static_cast<unsigned char>(sample[i]);
      if (lead == 0xD0 || lead == 0xD1) return true;
    }
    return false;
  }
  for (const char c : sample) {
    const char32_t m = meanings[static_cast<unsigned char>(c)];
    if (m >= 0x400 && m <= 0x45F) return true;
  }
  return false;
}

std::string InCode(const std::string& utf8, CodeNumber code) {
  if (code == kaldo::kUtf8Code) return utf8;
  kaldo::LineConverter converter = kaldo::BuildConverter(kaldo::kUtf8Code, code, {}, kaldo::TableFor(code));
  std::string out;
  std::istringstream lines(utf8);
  for (std::string line; std::getline(lines, line);) {
    out += kaldo::ConvertLine(converter, line);
    out += '\n';
  }
  return out;
}

// The sample of `size` bytes at `offset` of the text read round; in UTF-8 it
// starts and ends on whole characters.
std::string SampleAt(const std::string& text, std::size_t offset, std::size_t size, bool utf8) {
  std::string round = text;
  while (round.size() < offset + size + 4) round += text;
  if (utf8) {
    while ((static_cast<unsigned char>(round[offset]) & 0xC0) == 0x80) ++offset;
  }
  std::size_t end = offset + size;
  if (utf8) {
    while ((static_cast<unsigned char>(round[end]) & 0xC0) == 0x80) --end;
  }
  return round.substr(offset, end - offset);
}

// The answer as the manifest has it: "-" for no Cyrillic text, "?CODE/OTHER"
// for an unsure guess.
std::string Answer(const kaldo::CodeGuess& guess) {
  if (guess.unsure) return "?" + std::to_string(guess.code) + "/" + std::to_string(guess.other);
  return guess.cyrillic ? std::to_string(guess.code) : "-";
}

// The pieces of a text between blanks (words) or line ends (lines), without
// empty ones.
std::vector<std::string> Pieces(const std::string& text, bool lines) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == '\n' || (!lines && (c == ' ' || c == '\t'))) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// The first `size` bytes of `text`, in UTF-8 on a whole character.
std::string Cut(std::string text, std::size_t size, bool utf8) {
  if (text.size() <= size) return text;
  while (utf8 && size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  text.resize(size);
  return text;
}

// A step of a fixed pseudo-random sequence, the same on every run.
std::size_t Next(std::size_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return static_cast<std::size_t>(state >> 33);
}

// The sample files and their manifest.
struct SampleWriter {
  std::filesystem::path outDir;
  std::ofstream manifest;
  std::vector<CodeNumber> codes = AllCodes();
  std::vector<kaldo::Meanings> meanings;
  int written = 0;

  void Write(const std::string& name, const std::string& language, std::size_t c, std::size_t size,
             const std::string& sample) {
    const CodeNumber code = codes[c];
    const bool english = language == "en";
    const bool utf8 = code == kaldo::kUtf8Code;
    const bool caseless = !utf8 && kaldo::TableFor(code)[1] == kaldo::TableFor(code)[32];
    std::ofstream(outDir / name, std::ios::binary) << sample;
    std::string right;
    if (english || !HasCyrillicLetter(meanings[c], sample, utf8)) right = "-";
    for (std::size_t other = 0; other < codes.size() && !english; ++other) {
      if (ReadsAlike(meanings[c], meanings[other], caseless, sample)) {
        if (!right.empty()) right += ',';
        right += std::to_string(codes[other]);
      }
    }
    manifest << name << '\t' << language << '\t' << (english ? "-" : std::to_string(code)) << '\t' << size << '\t'
             << Answer(kaldo::GuessCode(sample)) << '\t' << right << '\n';
    ++written;
  }
};

constexpr std::size_t kSizes[] = {40, 200, 1000, 10000};
constexpr std::size_t kCounts[] = {500, 500, 300, 100};

// Two or three words of the text from the `i`th of `count` places, each with
// a capital.
std::string NameAt(const std::vector<std::string>& words, std::size_t i, std::size_t count, CodeNumber code) {
  std::string name;
  const std::size_t first = i * words.size() / count;
  for (std::size_t w = 0; w < 2 + i % 2; ++w) {
    std::string word = words[(first + w) % words.size()];
    // Punctuation around the word is no part of a name.
    while (!word.empty() && static_cast<unsigned char>(word.back()) < 0x80 && !std::isalpha(word.back()))
      word.pop_back();
    if (word.empty()) continue;
    name += (name.empty() ? "" : " ") + word;
  }
  // A capital first: from UTF-8 and back.
  kaldo::LineConverter toUtf8 = kaldo::BuildConverter(code, kaldo::kUtf8Code, kaldo::TableFor(code), {});
  std::string utf8 = code == kaldo::kUtf8Code ? name : std::string(kaldo::ConvertLine(toUtf8, name));
  std::string capitals;
  bool start = true;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (start && (lead == 0xD0 || lead == 0xD1) && at + 1 < utf8.size()) {
      char32_t c = static_cast<char32_t>((lead & 0x1F) << 6 | (static_cast<unsigned char>(utf8[at + 1]) & 0x3F));
      if (c >= 0x430 && c < 0x450) c -= 0x20;
      char form[4]{};
      capitals.append(form, kaldo::EncodeUtf8(c, form));
      ++at;
    } else {
      capitals += utf8[at];
    }
    start = utf8[at] == ' ';
  }
  return InCode(capitals, code);
}

// English text of `size` bytes with Cyrillic pieces (words or a run of
// lines) among it, a twentieth to half of the bytes, at least 20.
std::string MixedAt(const std::vector<std::string>& english, const std::vector<std::string>& cyrillic, bool lines,
                    std::size_t i, std::size_t count, std::size_t size, bool utf8) {
  const double shares[] = {0.05, 0.15, 0.3, 0.5};
  const std::size_t cyrillicBytes = std::min(size, std::max<std::size_t>(20, static_cast<std::size_t>(shares[i % 4] * static_cast<double>(size))));
  std::size_t state = i * 7919 + size;
  std::vector<std::string> cyrillicPieces;
  std::size_t taken = 0;
  for (std::size_t at = i * cyrillic.size() / count; taken < cyrillicBytes; ++at) {
    const std::string& piece = cyrillic[at % cyrillic.size()];
    cyrillicPieces.push_back(Cut(piece, cyrillicBytes - taken, utf8));
    taken += cyrillicPieces.back().size() + 1;
  }
  // English up to the size, and one piece more, which the cut shortens.
  std::vector<std::string> all;
  for (std::size_t at = Next(state) % english.size(); taken < size; ++at) {
    all.push_back(english[at % english.size()]);
    taken += all.back().size() + 1;
  }
  all.push_back(english[Next(state) % english.size()] + " " + english[Next(state) % english.size()]);
  // The Cyrillic pieces in a row where they are lines, else each at its own
  // place among the English words; never after the last English piece.
  std::size_t place = Next(state) % all.size();
  for (const std::string& piece : cyrillicPieces) {
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(std::min(place, all.size() - 1)), piece);
    place = lines ? place + 1 : Next(state) % all.size();
  }
  std::string sample;
  for (const std::string& piece : all) sample += (sample.empty() ? "" : lines ? "\n" : " ") + piece;
  return Cut(sample, size, utf8);
}

int WriteSamples(const std::filesystem::path& heldOut, const std::filesystem::path& outDir,
                 const std::filesystem::path& wordList) {
  std::filesystem::create_directories(outDir);
  SampleWriter out{outDir, std::ofstream(outDir / "manifest.tsv"), AllCodes(), {}, 0};
  for (const CodeNumber code : out.codes) out.meanings.push_back(MeaningsFor(code));
  const std::string englishText = ReadFile(heldOut / "en.txt", 64 * kMiB);
  const bool mixed = !wordList.empty();
  // Only the ASCII words of the list: the others are UTF-8, which a sample in
  // an 8-bit code cannot hold.
  std::vector<std::string> englishWords = mixed ? Pieces(ReadFile(wordList, 64 * kMiB), false) : std::vector<std::string>();
  std::erase_if(englishWords, [](const std::string& word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  });
  const std::vector<std::string> englishLines = Pieces(englishText, true);
  const std::vector<std::string> englishRunning = Pieces(englishText, false);
  for (const std::string language : {"bg", "ru", "en"}) {
    const std::string text = ReadFile(heldOut / (language + ".txt"), 64 * kMiB);
    const bool english = language == "en";
    for (std::size_t c = 0; c < out.codes.size(); ++c) {
      if (english && out.codes[c] != kaldo::kUtf8Code) continue;
      const CodeNumber code = out.codes[c];
      const bool utf8 = code == kaldo::kUtf8Code;
      const std::string coded = InCode(text, code);
      const std::string prefix = english ? "en-" : language + "-" + std::to_string(code) + "-";
      for (std::size_t s = 0; s < std::size(kSizes); ++s) {
        for (std::size_t i = 0; i < kCounts[s]; ++i) {
          const std::string sample = SampleAt(coded, i * coded.size() / kCounts[s], kSizes[s], utf8);
          out.Write(prefix + std::to_string(kSizes[s]) + "-" + std::to_string(i), language, c, kSizes[s], sample);
        }
      }
      if (english) continue;
      const std::vector<std::string> words = Pieces(coded, false), lines = Pieces(coded, true);
      for (std::size_t i = 0; i < kCounts[0]; ++i)
        out.Write(prefix + "name-" + std::to_string(i), language + "-name", c, kSizes[0], NameAt(words, i, kCounts[0], code));
      if (!mixed || code == 7 || code == 852) continue;
      for (std::size_t s = 0; s < std::size(kSizes); ++s) {
        for (std::size_t i = 0; i < kCounts[s]; ++i) {
          const bool byLines = i % 2 == 0;
          const std::vector<std::string>& englishPieces = byLines ? englishLines : i % 3 == 1 ? englishWords : englishRunning;
          const std::string sample = MixedAt(englishPieces, byLines ? lines : words, byLines, i, kCounts[s], kSizes[s], utf8);
          out.Write(prefix + "mixed-" + std::to_string(kSizes[s]) + "-" + std::to_string(i), language + "-mixed", c,
                    kSizes[s], sample);
        }
      }
    }
  }
  std::cout << out.written << " samples in " << outDir.string() << '\n';
  return 0;
}

// The share of lines whose code the runs got right, of those of 40 bytes or
// more and of all, for files of two and of three codes.
int EvaluateLines(const std::filesystem::path& heldOut) {
  const std::vector<CodeNumber> codes = AllCodes();
  std::vector<kaldo::Meanings> meanings;
  for (const CodeNumber code : codes) meanings.push_back(MeaningsFor(code));
  // The held-out lines of each language in each code, line by line.
  std::vector<std::vector<std::vector<std::string>>> lines;  // [language][code][line]
  for (const std::string language : {"bg", "ru"}) {
    const std::vector<std::string> text = Pieces(ReadFile(heldOut / (language + ".txt"), 64 * kMiB), true);
    auto& coded = lines.emplace_back();
    for (const CodeNumber code : codes) {
      auto& in = coded.emplace_back();
      for (const std::string& line : text) {
        in.push_back(InCode(line, code));
        if (code != kaldo::kUtf8Code) in.back().pop_back();  // the LF of the conversion
      }
    }
  }
  constexpr int kFiles = 400;
  std::size_t state = 1;
  std::size_t right[2][2] = {}, total[2][2] = {}, files[2] = {};  // [codes - 2][long lines, all lines]
  kaldo::GuessScratch scratch;
  for (int file = 0; file < kFiles; ++file) {
    const std::size_t parts = 2 + static_cast<std::size_t>(file % 2);
    std::vector<std::string> joined;
    std::vector<std::size_t> truth;  // the index of each line's code
    std::vector<std::size_t> used;
    while (used.size() < parts) {
      const std::size_t c = Next(state) % codes.size();
      if (std::find(used.begin(), used.end(), c) == used.end()) used.push_back(c);
    }
    for (std::size_t part = 0; part < parts; ++part) {
      const auto& source = lines[Next(state) % 2][used[part]];
      const std::size_t count = 3 + Next(state) % 28, start = Next(state) % source.size();
      for (std::size_t i = 0; i < count; ++i) {
        joined.push_back(source[(start + i) % source.size()]);
        truth.push_back(used[part]);
      }
    }
    const std::vector<std::string_view> views(joined.begin(), joined.end());
    std::size_t at = 0;
    for (const kaldo::LineRun& run : kaldo::GuessLineRuns(views, scratch)) {
      const auto guessed = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), run.code) - codes.begin());
      for (const std::size_t end = at + run.lines; at < end; ++at) {
        const std::size_t c = truth[at];
        const bool utf8 = codes[c] == kaldo::kUtf8Code;
        const bool caseless = !utf8 && kaldo::TableFor(codes[c])[1] == kaldo::TableFor(codes[c])[32];
        const bool ok = run.cyrillic ? guessed < codes.size() && ReadsAlike(meanings[c], meanings[guessed], caseless, joined[at])
                                     : !HasCyrillicLetter(meanings[c], joined[at], utf8);
        const std::size_t k = parts - 2;
        if (joined[at].size() >= 40) {
          right[k][0] += ok;
          ++total[k][0];
        }
        right[k][1] += ok;
        ++total[k][1];
      }
    }
    ++files[parts - 2];
  }
  std::printf("Lines whose code the runs got right (GuessLineRuns), joined files of the held-out text\n");
  std::printf("%-8s %6s %24s %24s\n", "codes", "files", "lines of 40 bytes or more", "all lines");
  for (std::size_t k = 0; k < 2; ++k) {
    std::printf("%-8zu %6zu %17.2f%% %5zu %17.2f%% %5zu\n", k + 2, files[k], 100.0 * static_cast<double>(right[k][0]) / static_cast<double>(total[k][0]),
                total[k][0], 100.0 * static_cast<double>(right[k][1]) / static_cast<double>(total[k][1]), total[k][1]);
  }
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int TimeFiles(int count, char** files) {
  kaldo::GuessScratch scratch;
  const auto start = std::chrono::steady_clock::now();
  std::size_t cyrillic = 0;
  for (int i = 0; i < count; ++i) cyrillic += kaldo::GuessCode(ReadFile(files[i], kMiB), scratch).cyrillic;
  std::printf("%d files, %zu with Cyrillic text, in %.4f s\n", count, cyrillic, Seconds(start));
  return 0;
}

int TimeMebibyte(const char* file) {
  const std::string sample = ReadFile(file, kMiB);
  constexpr int kRounds = 100;
  kaldo::GuessScratch scratch;
  const auto start = std::chrono::steady_clock::now();
  std::size_t cyrillic = 0;
  for (int i = 0; i < kRounds; ++i) cyrillic += kaldo::GuessCode(sample, scratch).cyrillic;
  std::printf("%zu bytes: %.2f ms a guess (%s, %zu of %d rounds Cyrillic)\n", sample.size(),
              Seconds(start) * 1000 / kRounds, Answer(kaldo::GuessCode(sample)).c_str(), cyrillic, kRounds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "samples" && (argc == 4 || argc == 5)) return WriteSamples(argv[2], argv[3], argc == 5 ? argv[4] : "");
  if (mode == "time" && argc > 2) return TimeFiles(argc - 2, argv + 2);
  if (mode == "time-mib" && argc == 3) return TimeMebibyte(argv[2]);
  if (mode == "lines" && argc == 3) return EvaluateLines(argv[2]);
  std::cerr << "usage: guess_eval samples HELD_OUT_DIR OUT_DIR [WORDS] | time FILE... | time-mib FILE | lines HELD_OUT_DIR\n";
  return 2;
}
