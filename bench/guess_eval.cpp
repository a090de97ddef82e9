// The code guess on held-out text: cuts samples, guesses them, and times it.
//
//   guess_eval samples HELD_OUT_DIR OUT_DIR   writes OUT_DIR/manifest.tsv and the samples
//   guess_eval time FILE...                   guesses each file (at most its first 1 MiB)
//   guess_eval time-mib FILE                  guesses the first 1 MiB of FILE 100 times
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
#include "guess/guesser.h"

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

std::string Answer(const kaldo::CodeGuess& guess) { return guess.cyrillic ? std::to_string(guess.code) : "-"; }

int WriteSamples(const std::filesystem::path& heldOut, const std::filesystem::path& outDir) {
  const std::size_t sizes[] = {40, 200, 1000, 10000};
  const std::size_t counts[] = {500, 500, 300, 100};
  std::filesystem::create_directories(outDir);
  std::ofstream manifest(outDir / "manifest.tsv");
  const std::vector<CodeNumber> codes = AllCodes();
  std::vector<kaldo::Meanings> meanings;
  for (const CodeNumber code : codes) meanings.push_back(MeaningsFor(code));
  int written = 0;
  for (const std::string language : {"bg", "ru", "en"}) {
    const std::string text = ReadFile(heldOut / (language + ".txt"), 64 * kMiB);
    const bool english = language == "en";
    for (std::size_t c = 0; c < codes.size(); ++c) {
      if (english && codes[c] != kaldo::kUtf8Code) continue;
      const CodeNumber code = codes[c];
      const bool caseless = code != kaldo::kUtf8Code && kaldo::TableFor(code)[1] == kaldo::TableFor(code)[32];
      const std::string coded = InCode(text, code);
      for (std::size_t s = 0; s < std::size(sizes); ++s) {
        for (std::size_t i = 0; i < counts[s]; ++i) {
          const bool utf8 = code == kaldo::kUtf8Code;
          const std::string sample = SampleAt(coded, i * coded.size() / counts[s], sizes[s], utf8);
          const std::string name = (english ? "en" : language + "-" + std::to_string(code)) + "-" +
                                   std::to_string(sizes[s]) + "-" + std::to_string(i);
          std::ofstream(outDir / name, std::ios::binary) << sample;
          std::string right;
          if (english || !HasCyrillicLetter(meanings[c], sample, utf8)) right = "-";
          for (std::size_t other = 0; other < codes.size() && !english; ++other) {
            if (ReadsAlike(meanings[c], meanings[other], caseless, sample)) {
              right += (right.empty() ? "" : ",") + std::to_string(codes[other]);
            }
          }
          manifest << name << '\t' << language << '\t' << (english ? "-" : std::to_string(code)) << '\t'
                   << sizes[s] << '\t' << Answer(kaldo::GuessCode(sample)) << '\t' << right << '\n';
          ++written;
        }
      }
    }
  }
  std::cout << written << " samples in " << outDir.string() << '\n';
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
  if (mode == "samples" && argc == 4) return WriteSamples(argv[2], argv[3]);
  if (mode == "time" && argc > 2) return TimeFiles(argc - 2, argv + 2);
  if (mode == "time-mib" && argc == 3) return TimeMebibyte(argv[2]);
  std::cerr << "usage: guess_eval samples HELD_OUT_DIR OUT_DIR | time FILE... | time-mib FILE\n";
  return 2;
}
