// The console. Text goes into a screen model of R rows by C cells, or into the
// redirected standard output stream. The model is drawn on the terminal by
// rewriting only the cells that differ from what the terminal shows, at most
// about every 50 ms while the program is busy and always in FlushConsole.
#include "services/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "services/byte_scan.h"

namespace kaldo {
namespace {

constexpr int kMaxSide = 255;
// Below these the tab rule could never reach its column and the text window
// would have no row.
constexpr int kMinWidth = 8;
constexpr int kMinHeight = 2;
constexpr long long kDrawInterval = 50'000'000;  // nanoseconds
// A run of up to this many unchanged cells is rewritten rather than skipped
// with a cursor move.
constexpr int kMergeGap = 4;
// DECSCUSR codes: blinking underline and blinking block as on a PC, and the
// terminal's own default.
constexpr int kOverwriteStyle = 3;
constexpr int kInsertStyle = 1;
constexpr int kDefaultStyle = 0;

struct ConsoleState {
  bool outputIsConsole = false;
  bool inputIsConsole = false;
  int width = 80;                 // C
  int height = 25;                // R; row R is the function-key line
  int windowBottom = 24;          // the text window is rows 1 to R - 1
  int cursorRow = 1;
  int cursorColumn = 1;           // C + 1: the last cell was written, a wrap is pending
  long long streamColumn = 1;     // the stream never wraps, so this may pass C
  bool keyLine = false;
  EchoState echo = EchoState::None;
};

// The terminal the model is drawn on.
struct Display {
  bool present = false;
  bool known = false;             // the terminal shows the cells of gShown
  bool cursorWanted = false;
  int cursorStyle = kOverwriteStyle;
  int sentStyle = -1;             // the style last sent; -1: none yet
  bool cursorVisible = true;      // as the terminal has it
  int placedRow = 0;              // where the terminal cursor was put; 0: unknown
  int placedColumn = 0;
  // Bytes written directly follow one another from the cursor, which itself
  // stays; they continue from here until the cursor is moved.
  bool directAhead = false;
  int directRow = 1;
  int directColumn = 1;
  long long nextDraw = 0;
  bool modesSet = false;
  termios saved{};
  bool restored = false;
};

// Output on its way to a file descriptor; with fd -1 (tests) it is kept.
struct OutBuffer {
  explicit OutBuffer(int target) : fd(target) {}
  int fd;
  std::size_t used = 0;
  std::array<char, 65536> bytes{};
  std::string kept;
};

ConsoleState gState;
Display gDisplay;
OutBuffer gStream(1);   // standard output
OutBuffer gScreen(-1);  // the terminal
std::array<unsigned char, kMaxSide * kMaxSide> gCells;  // the model, row by row, C cells each
std::array<unsigned char, kMaxSide * kMaxSide> gShown;  // what the terminal shows, same layout
std::array<bool, kMaxSide + 1> gRowChanged;             // by row number
bool gCellsChanged = false;

using ByteSet = std::array<bool, 256>;
constexpr ByteSet MakeByteSet(std::initializer_list<int> bytes) {
  ByteSet set{};
  for (int b : bytes) set[static_cast<std::size_t>(b)] = true;
  return set;
}
// Control bytes of the display writer; while a typed line is echoed only 13.
constexpr ByteSet kDisplayControl = MakeByteSet({7, 8, 9, 10, 11, 12, 13, 28, 29, 30, 31});
constexpr ByteSet kEchoControl = MakeByteSet({13});
constexpr ByteSet kStreamControl = MakeByteSet({9, 10, 11, 12, 13});
constexpr ByteSet kDirectControl = MakeByteSet({7, 10, 13});

// Code page 437 glyphs of the bytes 0 to 31 and 128 to 255; 127 is U+2302.
constexpr std::array<char16_t, 32> kLowGlyphs{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr std::array<char16_t, 128> kHighGlyphs{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct Glyph {
  unsigned char length = 0;
  char bytes[3] = {};
};
std::array<Glyph, 256> gGlyphs;

char16_t GlyphOf(unsigned byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return u'\u2302';
  if (byte < 128) return static_cast<char16_t>(byte);
  return kHighGlyphs[byte - 128];
}

// Each byte as the terminal gets it: its code page 437 glyph in UTF-8, or
// without a UTF-8 locale the byte itself, where bytes that a terminal takes as
// controls show as "?".
void BuildGlyphs(bool utf8) {
  for (unsigned b = 0; b < 256; ++b) {
    const char16_t u = GlyphOf(b);
    Glyph& g = gGlyphs[b];
    if (u < 0x80) {
      g = {1, {static_cast<char>(u)}};
    } else if (!utf8) {
      g = {1, {b >= 128 ? static_cast<char>(b) : '?'}};
    } else if (u < 0x800) {
      g = {2, {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))}};
    } else {
      g = {3, {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
               static_cast<char>(0x80 | (u & 0x3F))}};
    }
  }
}

// ---- Output buffers

void Deliver(OutBuffer& out, const char* data, std::size_t count) {
  if (out.fd < 0) {
    out.kept.append(data, count);
    return;
  }
  while (count > 0) {
    // Once a signal ends the run, a reader that does not take the bytes within
    // a moment loses them: the end never waits on a stalled pipe or terminal.
    const bool ending = gPendingSignal != 0;
    if (ending) {
      pollfd ready{out.fd, POLLOUT, 0};
      if (poll(&ready, 1, 100) != 1) return;
    }
    const ssize_t done = write(out.fd, data, ending ? std::min<std::size_t>(count, PIPE_BUF) : count);
    if (done < 0 && errno == EINTR) {
      EndIfSignalled();
      continue;
    }
    if (done <= 0) return;  // a closed pipe or a terminal that went away: the bytes are lost
    data += done;
    count -= static_cast<std::size_t>(done);
  }
}

void FlushBuffer(OutBuffer& out) {
  Deliver(out, out.bytes.data(), out.used);
  out.used = 0;
}

// Copies up to 16 bytes with fixed-size moves (two overlapping ones), which
// the compiler inlines: the progress items are that short.
inline void CopyShort(char* to, const char* from, std::size_t count) {
  if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + count - 2, from + count - 2, 2);
  } else if (count == 1) {
    *to = *from;
  }
}

// Any number of bytes: the buffer is written out first when they do not fit.
void AppendLong(OutBuffer& out, std::string_view data) {
  if (data.size() > out.bytes.size() - out.used) {
    FlushBuffer(out);
    if (data.size() > out.bytes.size()) {
      Deliver(out, data.data(), data.size());
      return;
    }
  }
  std::memcpy(out.bytes.data() + out.used, data.data(), data.size());
  out.used += data.size();
}

inline void Append(OutBuffer& out, std::string_view data) {
  if (data.size() <= 16 && out.bytes.size() - out.used >= 16) {
    CopyShort(out.bytes.data() + out.used, data.data(), data.size());
    out.used += data.size();
    return;
  }
  AppendLong(out, data);
}

void AppendNumber(OutBuffer& out, int value) {
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendLong(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// ---- Drawing

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::size_t At(int row, int column) {
  return static_cast<std::size_t>((row - 1) * gState.width + column - 1);
}

void Changed(int row) {
  gRowChanged[static_cast<std::size_t>(row)] = true;
  gCellsChanged = true;
}

void PlaceTerminalCursor(int row, int column) {
  Append(gScreen, "\x1b[");
  AppendNumber(gScreen, row);
  Append(gScreen, ";");
  AppendNumber(gScreen, column);
  Append(gScreen, "H");
}

void SetTerminalCursorVisible(bool visible) {
  Append(gScreen, visible ? "\x1b[?25h" : "\x1b[?25l");
  gDisplay.cursorVisible = visible;
}

void DrawRow(int row) {
  const unsigned char* model = &gCells[At(row, 1)];
  unsigned char* shown = &gShown[At(row, 1)];
  const int width = gState.width;
  for (int c = 0; c < width;) {
    if (model[c] == shown[c]) {
      ++c;
      continue;
    }
    int last = c;
    for (int k = c + 1; k < width && k - last <= kMergeGap; ++k)
      if (model[k] != shown[k]) last = k;
    PlaceTerminalCursor(row, c + 1);
    for (; c <= last; ++c) {
      const Glyph& glyph = gGlyphs[model[c]];
      Append(gScreen, std::string_view(glyph.bytes, glyph.length));
      shown[c] = model[c];
    }
  }
}

// Writes what the terminal needs to show the model, cursor included.
void Compose() {
  Display& d = gDisplay;
  const ConsoleState& s = gState;
  if (!d.known) {
    // What the terminal showed before is unknown: start from a clear screen.
    SetTerminalCursorVisible(false);
    Append(gScreen, "\x1b[H\x1b[2J");
    std::fill(gShown.begin(), gShown.end(), ' ');
    std::fill(gRowChanged.begin(), gRowChanged.end(), true);
    gCellsChanged = true;
    d.known = true;
  }
  if (gCellsChanged) {
    if (d.cursorVisible) SetTerminalCursorVisible(false);
    for (int row = 1; row <= s.height; ++row) {
      if (!gRowChanged[static_cast<std::size_t>(row)]) continue;
      gRowChanged[static_cast<std::size_t>(row)] = false;
      DrawRow(row);
    }
    gCellsChanged = false;
    d.placedRow = 0;
  }
  if (!d.cursorWanted) {
    if (d.cursorVisible) SetTerminalCursorVisible(false);
    return;
  }
  const int row = d.directAhead ? d.directRow : s.cursorRow;
  const int column = std::min(d.directAhead ? d.directColumn : s.cursorColumn, s.width);
  if (row != d.placedRow || column != d.placedColumn) {
    PlaceTerminalCursor(row, column);
    d.placedRow = row;
    d.placedColumn = column;
  }
  if (d.cursorStyle != d.sentStyle) {
    Append(gScreen, "\x1b[");
    AppendNumber(gScreen, d.cursorStyle);
    Append(gScreen, " q");
    d.sentStyle = d.cursorStyle;
  }
  if (!d.cursorVisible) SetTerminalCursorVisible(true);
}

void Refresh() {
  if (!gDisplay.present) return;
  Compose();
  FlushBuffer(gScreen);
  gDisplay.nextDraw = Now() + kDrawInterval;
}

// While the program is busy: draw when the last drawing is old enough.
void MaybeRefresh() {
  if (gCellsChanged && gDisplay.present && Now() >= gDisplay.nextDraw) Refresh();
}

// ---- The screen model

void ScrollWindow() {
  const ConsoleState& s = gState;
  std::memmove(&gCells[At(1, 1)], &gCells[At(2, 1)], static_cast<std::size_t>((s.windowBottom - 1) * s.width));
  std::memset(&gCells[At(s.windowBottom, 1)], ' ', static_cast<std::size_t>(s.width));
  for (int row = 1; row <= s.windowBottom; ++row) Changed(row);
}

// The row part of a line advance: row R counts as R - 1, and a row on the
// window's last row scrolls the window instead of moving.
void AdvanceRow(int& row) {
  if (row == gState.height) row = gState.height - 1;
  if (row == gState.windowBottom)
    ScrollWindow();
  else
    ++row;
}

// Also the moment to look whether the terminal is due for a drawing: once
// per printed line is often enough and keeps the clock off the busy path.
void LineAdvance() {
  gState.cursorColumn = 1;
  AdvanceRow(gState.cursorRow);
  MaybeRefresh();
}

// Places printable bytes from (row, column) on, a row's worth at a time,
// wrapping to the next row after column C.
void PutRun(int& row, int& column, const unsigned char* bytes, std::size_t count) {
  const int width = gState.width;
  while (count > 0) {
    if (column > width) {
      column = 1;
      AdvanceRow(row);
    }
    const std::size_t n = std::min(count, static_cast<std::size_t>(width + 1 - column));
    std::memcpy(&gCells[At(row, column)], bytes, n);
    Changed(row);
    column += static_cast<int>(n);
    bytes += n;
    count -= n;
  }
}

void DrawKeyLine() {
  const ConsoleState& s = gState;
  unsigned char* cells = &gCells[At(s.height, 1)];
  std::memset(cells, ' ', static_cast<std::size_t>(s.width));
  if (s.keyLine) {
    // Each key takes 8 cells: its number, then its blank label and a blank.
    for (int key = 1; key <= s.width / 8; ++key) {
      char digits[3];
      const char* end = std::to_chars(digits, digits + sizeof digits, key).ptr;
      std::memcpy(cells + (key - 1) * 8, digits, static_cast<std::size_t>(end - digits));
    }
  }
  Changed(s.height);
}

void DisplayControl(unsigned char byte) {
  ConsoleState& s = gState;
  const bool canMoveUp = s.cursorRow > 1 && s.cursorRow <= s.windowBottom;
  const bool canMoveDown = s.cursorRow < s.windowBottom;
  static constexpr unsigned char kBlank = ' ';
  switch (byte) {
    case 7:
      Bell();
      break;
    case 8:
      if (s.cursorColumn > 1) {
        --s.cursorColumn;
        gCells[At(s.cursorRow, s.cursorColumn)] = ' ';
        Changed(s.cursorRow);
      }
      break;
    case 9:
      do PutRun(s.cursorRow, s.cursorColumn, &kBlank, 1);
      while (s.cursorColumn % 8 != 1);
      break;
    case 11:
      s.cursorRow = 1;
      s.cursorColumn = 1;
      break;
    case 12:
      ClearScreen();
      break;
    case 28:
      if (s.cursorColumn < s.width) {
        ++s.cursorColumn;
      } else if (canMoveDown) {
        ++s.cursorRow;
        s.cursorColumn = 1;
      } else {
        s.cursorColumn = s.width;
      }
      break;
    case 29:
      if (s.cursorColumn > 1) {
        --s.cursorColumn;
      } else if (canMoveUp) {
        --s.cursorRow;
        s.cursorColumn = s.width;
      }
      break;
    case 30:
      if (canMoveUp) --s.cursorRow;
      break;
    case 31:
      if (canMoveDown) ++s.cursorRow;
      break;
    default:  // 10 and 13
      LineAdvance();
      break;
  }
}

void DisplayText(std::string_view text) {
  gDisplay.directAhead = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t count = text.size();
  if (NoByteBelow(text, 32)) {
    PutRun(gState.cursorRow, gState.cursorColumn, bytes, count);
    return;
  }
  const ByteSet& control = gState.echo == EchoState::None ? kDisplayControl : kEchoControl;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    while (j < count && !control[bytes[j]]) ++j;
    PutRun(gState.cursorRow, gState.cursorColumn, bytes + i, j - i);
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
  ConsoleState& s = gState;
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

// ---- Where text goes

enum class Sink { Display, Stream, Nowhere };

Sink Destination() {
  const ConsoleState& s = gState;
  if (s.outputIsConsole) return Sink::Display;
  if (s.echo == EchoState::Typing) return s.inputIsConsole ? Sink::Display : Sink::Nowhere;
  return Sink::Stream;
}

inline void PutText(std::string_view text) {
  switch (Destination()) {
    case Sink::Display: DisplayText(text); break;
    case Sink::Stream: StreamText(text); break;
    case Sink::Nowhere: break;
  }
}

// A line end first when the item does not fit the rest of the line.
void FitItem(std::size_t length) {
  const ConsoleState& s = gState;
  const long long column = s.outputIsConsole ? s.cursorColumn : s.streamColumn;
  if (column != 1 && static_cast<long long>(length) > s.width - column + 1) LineEnd();
}

bool IsControllingTerminal(int fd) { return isatty(fd) == 1 && tcgetsid(fd) != -1; }

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// A fresh model of width x height, blank, the cursor on row 1, column 1.
void StartConsole(int width, int height, bool outputIsConsole, bool inputIsConsole, bool utf8) {
  ConsoleState& s = gState;
  s = ConsoleState{};
  s.outputIsConsole = outputIsConsole;
  s.inputIsConsole = inputIsConsole;
  s.width = std::clamp(width, kMinWidth, kMaxSide);
  s.height = std::clamp(height, kMinHeight, kMaxSide);
  s.windowBottom = s.height - 1;
  gDisplay = Display{};
  gDisplay.present = outputIsConsole || inputIsConsole;
  std::fill(gCells.begin(), gCells.end(), ' ');
  std::fill(gRowChanged.begin(), gRowChanged.end(), false);
  gCellsChanged = false;
  BuildGlyphs(utf8);
}

}  // namespace

void OpenConsole() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const bool outputIsConsole = tty >= 0 && IsControllingTerminal(1);
  const bool inputIsConsole = tty >= 0 && IsControllingTerminal(0);
  if (!outputIsConsole && !inputIsConsole) {
    if (tty >= 0) close(tty);
    StartConsole(80, 25, false, false, false);
    return;
  }
  winsize size{};
  const bool sized = ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  StartConsole(sized ? size.ws_col : 80, sized ? size.ws_row : 25, outputIsConsole, inputIsConsole,
               LocaleIsUtf8());
  gScreen.fd = tty;
  // Keys one by one, unechoed, Ctrl-C and Ctrl-S as plain keys; the program
  // writes its own CR LF.
  Display& d = gDisplay;
  if (tcgetattr(tty, &d.saved) == 0) {
    termios raw = d.saved;
    cfmakeraw(&raw);
    d.modesSet = tcsetattr(tty, TCSANOW, &raw) == 0;
  }
}

void RestoreConsole() {
  Display& d = gDisplay;
  if (!d.restored) {
    d.restored = true;
    if (gState.keyLine) {
      gState.keyLine = false;
      DrawKeyLine();
    }
    d.cursorWanted = true;
    d.cursorStyle = kDefaultStyle;
    Refresh();
    if (d.modesSet) tcsetattr(gScreen.fd, TCSANOW, &d.saved);
  }
  FlushBuffer(gStream);
}

void ClearScreen() {
  ConsoleState& s = gState;
  std::memset(gCells.data(), ' ', static_cast<std::size_t>(s.windowBottom * s.width));
  for (int row = 1; row <= s.windowBottom; ++row) Changed(row);
  DrawKeyLine();
  s.cursorRow = 1;
  s.cursorColumn = 1;
  gDisplay.directAhead = false;
  MaybeRefresh();
}

void MoveCursor(int row, int column, const Site& site) {
  ConsoleState& s = gState;
  if (row < 0 || row > 255 || column < 0 || column > 255) FatalError(5, site);
  if (row == 0) FatalError(5, site);
  if (row > s.windowBottom && (row != s.height || s.keyLine)) FatalError(5, site);
  if (column == 0 || column > s.width) FatalError(5, site);
  s.cursorRow = row;
  s.cursorColumn = column;
  gDisplay.directAhead = false;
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
  if (lines.size() > gStream.bytes.size() - gStream.used) FlushBuffer(gStream);
  if (CountBytesBelow(lines, 32, gStream.bytes.data() + gStream.used) != 2 * count) return false;
  gStream.used += lines.size();
  return true;
}

void PrintLinesAt(int row, int column, std::string_view lines, const Site& site) {
  // At the start of a line of the stream, plain lines of one length go out
  // as they are, the first one too: the cursor is only moved, every time to
  // the same place.
  if (Destination() == Sink::Stream && gState.streamColumn == 1 && !lines.empty()) {
    MoveCursor(row, column, site);
    if (StreamSameLengthPlainLines(lines, std::min(lines.find("\r\n"), lines.size()))) return;
  }
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find("\r\n"), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 2, lines.size()));
    MoveCursor(row, column, site);
    PrintText(line, true);
    if (lines.empty()) continue;
    // After a line end the stream stands at its column 1, where such lines
    // go out as they are. On the display, above the window's last row and
    // short of its last column, each shows in the same cells as the one
    // before: only the last remains.
    const ConsoleState& s = gState;
    switch (Destination()) {
      case Sink::Stream:
        if (StreamSameLengthPlainLines(lines, line.size())) return;
        continue;
      case Sink::Display:
        // (Echoing typed input to the display while the output is
        // redirected, the fit rule goes by the stream's column instead.)
        if (!s.outputIsConsole || row >= s.windowBottom || column + static_cast<long long>(line.size()) > s.width ||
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
  const ConsoleState& s = gState;
  if (!s.outputIsConsole) {
    Append(gStream, bytes);
    return;
  }
  Display& d = gDisplay;
  if (!d.directAhead) {
    d.directRow = s.cursorRow;
    d.directColumn = s.cursorColumn;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t j = i;
    while (j < bytes.size() && !kDirectControl[p[j]]) ++j;
    PutRun(d.directRow, d.directColumn, p + i, j - i);
    if (j == bytes.size()) break;
    if (p[j] == 7) {
      // The bell sounds after everything before it is shown.
      Refresh();
      Append(gScreen, "\a");
      FlushBuffer(gScreen);
    } else if (p[j] == '\n') {
      AdvanceRow(d.directRow);
    } else {
      d.directColumn = 1;
    }
    i = j + 1;
  }
  d.directAhead = d.directRow != s.cursorRow || d.directColumn != s.cursorColumn;
  MaybeRefresh();
}

void DirectLineEnd() {
  WriteDirect("\r\n");
  ConsoleState& s = gState;
  if (s.outputIsConsole) {
    // On the display the line end is the one just shown, scrolling on the
    // window's last row, so that the lines of a report never overwrite
    // each other.
    s.cursorRow = gDisplay.directRow;
    gDisplay.directAhead = false;
  } else if (s.cursorRow == s.height) {
    s.cursorRow = s.height - 1;
  } else if (s.cursorRow != s.windowBottom) {
    ++s.cursorRow;
  }
  s.cursorColumn = 1;
}

void PutByte(unsigned char byte) { PutText(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

void LineEnd() {
  switch (Destination()) {
    case Sink::Display:
      gDisplay.directAhead = false;
      LineAdvance();
      break;
    case Sink::Stream:
      Append(gStream, "\r\n");
      gState.streamColumn = 1;
      break;
    case Sink::Nowhere: break;
  }
}


void CursorLeft() {
  ConsoleState& s = gState;
  if (!s.outputIsConsole && !s.inputIsConsole) return;
  gDisplay.directAhead = false;
  if (s.cursorColumn > 1) {
    --s.cursorColumn;
  } else if (s.cursorRow > 1) {
    --s.cursorRow;
    s.cursorColumn = s.width;
  }
}

void ShowCursor(CursorShape shape) {
  gDisplay.cursorWanted = true;
  gDisplay.cursorStyle = shape == CursorShape::Insert ? kInsertStyle : kOverwriteStyle;
}

void HideCursor() { gDisplay.cursorWanted = false; }

void ToggleKeyLine() {
  gState.keyLine = !gState.keyLine;
  DrawKeyLine();
  MaybeRefresh();
}

void SetEchoState(EchoState state) { gState.echo = state; }

bool OutputIsConsole() { return gState.outputIsConsole; }
bool InputIsConsole() { return gState.inputIsConsole; }
int ScreenWidth() { return gState.width; }
int CursorRow() { return gState.cursorRow; }
int CursorColumn() { return gState.cursorColumn; }

void FlushConsole() {
  FlushBuffer(gStream);
  Refresh();
}

void OpenConsoleForTest(int width, int height, bool outputIsConsole, bool inputIsConsole) {
  StartConsole(width, height, outputIsConsole, inputIsConsole, true);
  for (OutBuffer* out : {&gStream, &gScreen}) {
    out->fd = -1;
    out->used = 0;
    out->kept.clear();
  }
}

unsigned char CellAt(int row, int column) { return gCells[At(row, column)]; }

std::string TakeStreamBytes() {
  FlushBuffer(gStream);
  return std::exchange(gStream.kept, {});
}

std::string TakeDisplayBytes() {
  Refresh();
  return std::exchange(gScreen.kept, {});
}

}  // namespace kaldo
