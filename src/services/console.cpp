// The console: the operations the program prints with. Text goes into the
// screen model, which the terminal shows, or into the redirected standard
// output stream; Destination below is where that is decided.
#include "services/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "convert/ascii.h"
#include "services/console_testing.h"
#include "services/output_buffer.h"
#include "services/screen_model.h"
#include "services/signals.h"
#include "services/terminal.h"
#include "services/terminal_testing.h"

namespace kaldo {
namespace {

void WriteToStandardOutput(std::string_view bytes) { WriteAll(1, bytes); }

struct Console {
  bool outputIsConsole = false;
  bool inputIsConsole = false;
  EchoState echo = EchoState::None;
  bool restored = false;  // the end's restoring was done
  ScreenModel model;
  OutputBuffer stream{WriteToStandardOutput};  // standard output
  long long streamColumn = 1;                  // the stream never wraps, so this may pass C
};

Console gConsole;
// The stream's buffer, by the short name the stream code uses.
OutputBuffer& gStream = gConsole.stream;

// Control bytes of the display writer; while a typed line is echoed only CR.
constexpr ByteSet kDisplayControl = MakeByteSet({"\a\b\t\n\v\f\r\x1C\x1D\x1E\x1F"});
constexpr ByteSet kEchoControl = MakeByteSet({"\r"});
constexpr ByteSet kStreamControl = MakeByteSet({"\t\n\v\f\r"});
constexpr ByteSet kDirectControl = MakeByteSet({"\a\n\r"});

// ---- Where text goes

// Text printed (PrintText, PrintNumber, PrintLinesAt, PutByte, LineEnd) goes
// to the display when standard output is the console. Otherwise it goes to
// the stream, except a typed line while it is echoed (EchoState::Typing): that
// shows on the display when standard input is the console, and goes nowhere
// when it is not. On the display, while a typed line is echoed or accepted
// only CR is a control byte. Direct bytes (WriteDirect, DirectLineEnd, Bell)
// go by standard output alone.
enum class Sink { Display, Stream, Nowhere };

Sink Destination() {
  const Console& c = gConsole;
  if (c.outputIsConsole) return Sink::Display;
  if (c.echo == EchoState::Typing) return c.inputIsConsole ? Sink::Display : Sink::Nowhere;
  return Sink::Stream;
}

const ByteSet& DisplayControls() { return gConsole.echo == EchoState::None ? kDisplayControl : kEchoControl; }

// ---- Byte runs

// Whether a word holds a byte below limit (at most 80h).
constexpr bool WordHasByteBelow(std::uint64_t word, unsigned char limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  return ((word - limit * kOnes) & ~word & 0x80 * kOnes) != 0;
}

// True when no byte of text is below limit; without a branch per byte, so
// that a plain run is classified as fast as it is copied.
inline bool NoByteBelow(std::string_view text, unsigned char limit) {
  auto wordBelow = [limit](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return WordHasByteBelow(word, limit);
  };
  const std::size_t count = text.size();
  if (count >= 8) {
    for (std::size_t at = 0; at + 8 < count; at += 8)
      if (wordBelow(text.data() + at)) return false;
    return !wordBelow(text.data() + count - 8);  // the last eight, overlapping
  }
  if (count >= 4) {
    // The first four and the last four, in one word.
    std::uint32_t first, last;
    std::memcpy(&first, text.data(), 4);
    std::memcpy(&last, text.data() + count - 4, 4);
    return !WordHasByteBelow(static_cast<std::uint64_t>(last) << 32 | first, limit);
  }
  unsigned char lowest = 255;
  for (char c : text) lowest = std::min(lowest, static_cast<unsigned char>(c));
  return lowest >= limit;
}

// 32 zeros, then 32 bytes FFh: loaded from kLastBytes + n, 32 bytes keep
// their last n (below 32); loaded from kLastBytes + 16 + n, 16 bytes keep
// their last n (below 16).
constexpr std::array<unsigned char, 64> kLastBytes = [] {
  std::array<unsigned char, 64> mask{};
  for (std::size_t i = 32; i < 64; ++i) mask[i] = 0xFF;
  return mask;
}();

#if defined(__x86_64__)
// Thirty-two bytes at a time, on processors with AVX2, for a text of 32
// bytes or more; as CountBytesBelow does it sixteen at a time. (No lambdas
// here: they would not share the functions' instruction set.)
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

__attribute__((target("avx2"))) std::size_t CountBytesBelowWidely(std::string_view text, unsigned char limit,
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

bool WideCountRuns() {
  __builtin_cpu_init();  // this may run before the processor was looked at
  return __builtin_cpu_supports("avx2") != 0;
}
bool gCountWidely = WideCountRuns();
#endif

// How many bytes of text are below limit, the text copied to `copy` on the
// way when one is given: sixteen bytes at a time where the processor has
// SSE2, each lane counting up to 255 before the sum is taken; the last
// sixteen bytes overlap those before, which are not counted again.
std::size_t CountBytesBelow(std::string_view text, unsigned char limit, char* copy = nullptr) {
  std::size_t count = 0;
#if defined(__x86_64__)
  if (gCountWidely && text.size() >= 32) return CountBytesBelowWidely(text, limit, copy);
#endif
#if defined(__SSE2__)
  if (text.size() >= 16) {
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
  for (std::size_t at = 0; at < text.size(); ++at) {
    count += static_cast<unsigned char>(text[at]) < limit;
    if (copy != nullptr) copy[at] = text[at];
  }
  return count;
}


// ---- The display

void DisplayControl(unsigned char byte) {
  ScreenModel& model = gConsole.model;
  if (byte == 7)
    Bell();
  else if (model.Control(byte))
    DrawTerminalIfDue(model);
}

void DisplayText(std::string_view text) {
  ScreenModel& model = gConsole.model;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t count = text.size();
  if (NoByteBelow(text, 32)) {
    model.Print(bytes, count);
    return;
  }
  const ByteSet& control = DisplayControls();
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    while (j < count && !control[bytes[j]]) ++j;
    model.Print(bytes + i, j - i);
    if (j < count) DisplayControl(bytes[j++]);
    i = j;
  }
}

// ---- The redirected stream

// Moves 4 to 16 bytes of which none is below 14 into the stream buffer as
// two overlapping words, checked in the same words they are copied in: the
// progress items are that short, twice a line. False when the text is not
// such a run, or the buffer has no room for it.
bool AppendShortPlainRun(std::string_view text) {
  const std::size_t count = text.size();
  if (count < 4 || count > 16 || gStream.bytes.size() - gStream.used < 16) return false;
  const char* const from = text.data();
  char* const to = gStream.bytes.data() + gStream.used;
  if (count >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, from, 8);
    std::memcpy(&last, from + count - 8, 8);
    if (WordHasByteBelow(first, 14) || WordHasByteBelow(last, 14)) return false;
    std::memcpy(to, &first, 8);
    std::memcpy(to + count - 8, &last, 8);
  } else {
    std::uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + count - 4, 4);
    if (WordHasByteBelow(static_cast<std::uint64_t>(last) << 32 | first, 14)) return false;
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
  }
  gStream.used += count;
  return true;
}


inline void StreamText(std::string_view text) {
  Console& s = gConsole;
  if (AppendShortPlainRun(text)) {
    s.streamColumn += static_cast<long long>(text.size());
    return;
  }
  if (NoByteBelow(text, 14)) {
    Append(gStream, text);
    s.streamColumn += static_cast<long long>(text.size());
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    while (j < text.size() && !kStreamControl[static_cast<unsigned char>(text[j])]) ++j;
    Append(gStream, text.substr(i, j - i));
    s.streamColumn += static_cast<long long>(j - i);
    if (j == text.size()) break;
    const char byte = text[j];
    if (byte == '\n' || byte == '\r') {
      Append(gStream, "\r\n");
      s.streamColumn = 1;
    } else {
      Append(gStream, text.substr(j, 1));
      s.streamColumn = byte == '\t' ? (s.streamColumn - 1) / 8 * 8 + 9 : 1;
    }
    i = j + 1;
  }
}

// ---- Text by its destination

inline void PutText(std::string_view text) {
  switch (Destination()) {
    case Sink::Display: DisplayText(text); break;
    case Sink::Stream: StreamText(text); break;
    case Sink::Nowhere: break;
  }
}

// A line end first when the item does not fit the rest of the line.
void FitItem(std::size_t length) {
  const Console& c = gConsole;
  const long long column = c.outputIsConsole ? c.model.cursorColumn : c.streamColumn;
  if (column != 1 && static_cast<long long>(length) > c.model.width - column + 1) LineEnd();
}

// A fresh model of width x height, blank, the cursor on row 1, column 1.
void StartConsole(int width, int height, bool outputIsConsole, bool inputIsConsole) {
  Console& c = gConsole;
  c.outputIsConsole = outputIsConsole;
  c.inputIsConsole = inputIsConsole;
  c.echo = EchoState::None;
  c.restored = false;
  c.streamColumn = 1;
  c.model.Reset(width, height);
}

}  // namespace

// The program places "DONE." on row 20 and was made for a 25-row screen: the
// model has at least that many rows, whatever the terminal shows of them.
constexpr int kLeastModelRows = 25;

void OpenConsole() {
  const TerminalFound found = OpenTerminal();
  StartConsole(found.width, std::max(found.height, kLeastModelRows), found.outputIsTerminal,
               found.inputIsTerminal);
}

void FollowTerminalSignals() { FollowTerminal(gConsole.model); }

void RestoreConsole() {
  Console& c = gConsole;
  if (!c.restored) {
    c.restored = true;
    if (c.model.keyLine) c.model.ToggleKeyLine();
    RestoreTerminal(c.model);
  }
  Flush(gStream);
}

void ClearScreen() {
  gConsole.model.Clear();
  DrawTerminalIfDue(gConsole.model);
}

void MoveCursor(int row, int column, const Site& site) {
  if (!gConsole.model.CanMoveTo(row, column)) FatalError(5, site);
  gConsole.model.MoveTo(row, column);
}

void PrintText(std::string_view text, bool lineEnd) {
  FitItem(text.size());
  PutText(text);
  if (lineEnd) LineEnd();
}

// How many lines there are when they are all `length` bytes long, each
// ended by CR LF; else 0. (Counted, not divided: a division costs more.)
std::size_t SameLengthLineCount(std::string_view lines, std::size_t length) {
  const std::size_t slot = length + 2;
  std::size_t at = 0, count = 0;
  for (; lines.size() - at >= slot; at += slot, ++count) {
    std::uint16_t lineEnd;
    std::memcpy(&lineEnd, lines.data() + at + length, 2);
    if (lineEnd != ('\n' << 8 | '\r')) return 0;
  }
  return at == lines.size() ? count : 0;
}

// Whether such lines hold no byte below 20h but their line ends: each then
// covers what the one before it showed.
bool SameLengthPlainLines(std::string_view lines, std::size_t length) {
  const std::size_t count = SameLengthLineCount(lines, length);
  return count > 0 && CountBytesBelow(lines, 32) == 2 * count;
}

// Such lines go out on the stream as they are, checked as they are copied
// into its buffer; false, with nothing added, when they are not such lines.
bool StreamSameLengthPlainLines(std::string_view lines, std::size_t length) {
  const std::size_t count = SameLengthLineCount(lines, length);
  if (count == 0 || lines.size() > gStream.bytes.size()) return false;
  if (lines.size() > gStream.bytes.size() - gStream.used) Flush(gStream);
  if (CountBytesBelow(lines, 32, gStream.bytes.data() + gStream.used) != 2 * count) return false;
  gStream.used += lines.size();
  return true;
}

void PrintLinesAt(int row, int column, std::string_view lines, const Site& site) {
  // At the start of a line of the stream, plain lines of one length go out
  // as they are, the first one too: the cursor is only moved, every time to
  // the same place.
  if (Destination() == Sink::Stream && gConsole.streamColumn == 1 && !lines.empty()) {
    MoveCursor(row, column, site);
    std::string_view first = lines;
    if (StreamSameLengthPlainLines(lines, TakeFirstLine(first).size())) return;
  }
  // On the display, plain lines of one length above the window's last row
  // and short of its last column each show in the same cells: only the last
  // is printed.
  if (Destination() == Sink::Display && gConsole.outputIsConsole && row < gConsole.model.windowBottom) {
    std::string_view first = lines;
    const std::size_t length = TakeFirstLine(first).size();
    if (!first.empty() && column + static_cast<long long>(length) <= gConsole.model.width &&
        SameLengthPlainLines(lines, length))
      lines.remove_prefix(lines.size() - length - 2);
  }
  while (!lines.empty()) {
    const std::string_view line = TakeFirstLine(lines);
    MoveCursor(row, column, site);
    PrintText(line, true);
    if (lines.empty()) continue;
    // After a line end the stream stands at its column 1, where such lines
    // go out as they are. On the display, above the window's last row and
    // short of its last column, each shows in the same cells as the one
    // before: only the last remains.
    const Console& c = gConsole;
    switch (Destination()) {
      case Sink::Stream:
        if (StreamSameLengthPlainLines(lines, line.size())) return;
        continue;
      case Sink::Display:
        // (Echoing typed input to the display while the output is
        // redirected, the fit rule goes by the stream's column instead.)
        if (!c.outputIsConsole || row >= c.model.windowBottom ||
            column + static_cast<long long>(line.size()) > c.model.width ||
            !SameLengthPlainLines(lines, line.size()))
          continue;
        lines.remove_prefix(lines.size() - line.size() - 2);
        continue;
      case Sink::Nowhere:
        if (SameLengthPlainLines(lines, line.size())) return;
        continue;
    }
  }
}

void PrintNumber(std::int16_t value, bool lineEnd) {
  char item[8];
  item[0] = value < 0 ? '-' : ' ';
  char* end = std::to_chars(item + 1, item + sizeof item, value < 0 ? -value : value).ptr;
  *end++ = ' ';
  PrintText(std::string_view(item, static_cast<std::size_t>(end - item)), lineEnd);
}

void Bell() { WriteDirect("\a"); }

void WriteDirect(std::string_view bytes) {
  if (!gConsole.outputIsConsole) {
    Append(gStream, bytes);
    return;
  }
  ScreenModel& model = gConsole.model;
  model.BeginDirect();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t j = i;
    while (j < bytes.size() && !kDirectControl[p[j]]) ++j;
    model.PrintDirect(p + i, j - i);
    if (j == bytes.size()) break;
    if (p[j] == 7)
      RingBell(model);
    else
      model.DirectControl(p[j]);
    i = j + 1;
  }
  model.EndDirect();
  DrawTerminalIfDue(model);
}

void DirectLineEnd() {
  WriteDirect("\r\n");
  // On the display the line end is the one just shown, scrolling on the
  // window's last row, so that the lines of a report never overwrite each
  // other.
  if (gConsole.outputIsConsole)
    gConsole.model.CursorToDirectRow();
  else
    gConsole.model.CursorDown();
}

void PutByte(unsigned char byte) { PutText(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

void LineEnd() {
  switch (Destination()) {
    case Sink::Display:
      gConsole.model.LineAdvance();
      // Also the moment to look whether the terminal is due for a drawing:
      // once per printed line is often enough and keeps the clock off the
      // busy path.
      DrawTerminalIfDue(gConsole.model);
      break;
    case Sink::Stream:
      Append(gStream, "\r\n");
      gConsole.streamColumn = 1;
      break;
    case Sink::Nowhere: break;
  }
}

void CursorLeft() {
  if (!gConsole.outputIsConsole && !gConsole.inputIsConsole) return;
  gConsole.model.CursorLeft();
}

void ShowCursor(CursorShape shape) {
  ShowTerminalCursor(shape == CursorShape::Insert ? CursorLook::Block : CursorLook::Underline);
}

void HideCursor() { HideTerminalCursor(); }

void ToggleKeyLine() {
  gConsole.model.ToggleKeyLine();
  DrawTerminalIfDue(gConsole.model);
}

void SetEchoState(EchoState state) { gConsole.echo = state; }

bool OutputIsConsole() { return gConsole.outputIsConsole; }
bool InputIsConsole() { return gConsole.inputIsConsole; }
int ScreenWidth() { return gConsole.model.width; }
int CursorRow() { return gConsole.model.cursorRow; }
int CursorColumn() { return gConsole.model.cursorColumn; }

void FlushConsole() {
  Flush(gStream);
  DrawTerminal(gConsole.model);
}

int DisplayOwedDescriptor() { return TerminalOwedDescriptor(); }

void CountBytesWidely(bool wide) {
#if defined(__x86_64__)
  gCountWidely = wide && WideCountRuns();
#else
  static_cast<void>(wide);
#endif
}

namespace {

// What tests are shown: the bytes of the stream and of the terminal.
std::string gKeptStream;
std::string gKeptDisplay;
void KeepStreamBytes(std::string_view bytes) { gKeptStream.append(bytes); }
void KeepDisplayBytes(std::string_view bytes) { gKeptDisplay.append(bytes); }

}  // namespace

void OpenConsoleForTest(int width, int height, bool outputIsConsole, bool inputIsConsole) {
  StartConsole(width, height, outputIsConsole, inputIsConsole);
  OpenTerminalForTest(outputIsConsole || inputIsConsole ? KeepDisplayBytes : nullptr, width, height, true);
  gStream.sink = KeepStreamBytes;
  gStream.used = 0;
  gKeptStream.clear();
  gKeptDisplay.clear();
}

unsigned char CellAt(int row, int column) { return gConsole.model.Cell(row, column); }

std::string TakeStreamBytes() {
  Flush(gStream);
  return std::exchange(gKeptStream, {});
}

std::string TakeDisplayBytes() {
  DrawTerminal(gConsole.model);
  return std::exchange(gKeptDisplay, {});
}

}  // namespace kaldo
