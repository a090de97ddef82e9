// The console: the operations the program prints with. Text goes into the
// screen model, which the terminal shows, or into the redirected standard
// output stream; Destination below is where that is decided.
#include "ui/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>


#include "base/ascii.h"
#include "base/scan/byte_scan.h"
#include "base/signals.h"
#include "ui/console_testing.h"
#include "ui/output_buffer.h"
#include "ui/screen_model.h"
#include "ui/terminal.h"
#include "ui/terminal_testing.h"

namespace kaldo {
namespace {

void WriteToStandardOutput(std::string_view bytes) { WriteAll(1, bytes); }
// Where a silenced stream's bytes go.
void DropStreamBytes(std::string_view) {}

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
// words, checked in the same words they are copied in: the progress items
// are that short, twice a line. False when the text is not such a run, or
// the buffer has no room for it.
bool AppendShortPlainRun(std::string_view text) {
  const std::size_t count = text.size();
  if (count < 4 || count > 16 || gStream.bytes.size() - gStream.used < 16) return false;
  if (!CopyShortRunAbove(text, 14, gStream.bytes.data() + gStream.used)) return false;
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

void OpenFilterConsole() {
  OpenNoTerminal();
  StartConsole(80, kLeastModelRows, false, false);
  SilenceStream();
}

void SilenceStream() { gStream.sink = DropStreamBytes; }

bool IsConsoleTerminal(int fd) { return IsDrawnTerminal(fd); }

bool ConsoleShowsText() { return gConsole.outputIsConsole || gStream.sink != DropStreamBytes; }

void FollowConsoleSignals() { FollowTerminal(gConsole.model); }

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
  FinishTerminalLine(gConsole.model);
  gConsole.model.Clear();
  DrawTerminalIfDue(gConsole.model);
}

Failure MoveCursor(int row, int column, const Site& site) {
  if (!gConsole.model.CanMoveTo(row, column)) return {5, site};
  gConsole.model.MoveTo(row, column);
  return {};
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

// On the display, such lines at (row, column) of a row above the window's
// last, short of its last column, each show in the same cells: only the last
// is put in, straight into its cells. False, with nothing done, when they are
// not such lines or do not stand there. (Echoing typed input to the display
// while the output is redirected, the fit rule goes by the stream's column:
// not here.)
[[gnu::always_inline]] inline bool DisplaySameLengthPlainLines(int row, int column, std::string_view lines,
                                                             std::size_t length) {
  ScreenModel& model = gConsole.model;
  if (!gConsole.outputIsConsole || row >= model.windowBottom || !model.CanMoveTo(row, column) ||
      column + static_cast<long long>(length) > model.width || !SameLengthPlainLines(lines, length))
    return false;
  const auto* last = reinterpret_cast<const unsigned char*>(lines.data() + lines.size() - length - 2);
  model.PrintLineAt(row, column, last, length);
  DrawTerminalIfDue(model);
  return true;
}

Failure PrintLinesAt(int row, int column, std::string_view lines, const Site& site) {
  // Plain lines of one length, the first one too: on the stream at the start
  // of its line they go out as they are, the cursor only moved, every time to
  // the same place; on the display only the last is put in.
  if (!lines.empty()) {
    std::string_view first = lines;
    const std::size_t length = TakeFirstLine(first).size();
    if (Destination() == Sink::Stream && gConsole.streamColumn == 1) {
      if (const Failure failed = MoveCursor(row, column, site); failed.number != 0) return failed;
      if (StreamSameLengthPlainLines(lines, length)) return {};
    }
    if (DisplaySameLengthPlainLines(row, column, lines, length)) return {};
  }
  while (!lines.empty()) {
    const std::string_view line = TakeFirstLine(lines);
    if (const Failure failed = MoveCursor(row, column, site); failed.number != 0) return failed;
    PrintText(line, true);
    if (lines.empty()) continue;
    // After a line end the stream stands at its column 1, where such lines
    // go out as they are; on the display they go as above.
    switch (Destination()) {
      case Sink::Stream:
        if (StreamSameLengthPlainLines(lines, line.size())) return {};
        continue;
      case Sink::Display:
        if (DisplaySameLengthPlainLines(row, column, lines, line.size())) return {};
        continue;
      case Sink::Nowhere:
        if (SameLengthPlainLines(lines, line.size())) return {};
        continue;
    }
  }
  return {};
}

std::string NumberItem(std::int16_t value) {
  char item[8];
  item[0] = value < 0 ? '-' : ' ';
  char* end = std::to_chars(item + 1, item + sizeof item, value < 0 ? -value : value).ptr;
  *end++ = ' ';
  return std::string(item, static_cast<std::size_t>(end - item));
}

void PrintNumber(std::int16_t value, bool lineEnd) { PrintText(NumberItem(value), lineEnd); }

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

void DrawConsoleIfDue() { DrawTerminalIfDueNow(gConsole.model); }

int DisplayOwedDescriptor() { return TerminalOwedDescriptor(); }

namespace {

// What tests are shown: the bytes of the stream and of the terminal.
std::string gKeptStream;
std::string gKeptDisplay;
void KeepStreamBytes(std::string_view bytes) { gKeptStream.append(bytes); }
void KeepDisplayBytes(std::string_view bytes) { gKeptDisplay.append(bytes); }

}  // namespace

void OpenConsoleForTest(int width, int height, bool outputIsConsole, bool inputIsConsole) {
  StartConsole(width, height, outputIsConsole, inputIsConsole);
  OpenTerminalForTest(outputIsConsole || inputIsConsole ? KeepDisplayBytes : nullptr, width, height);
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
