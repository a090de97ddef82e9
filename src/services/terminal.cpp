/*
 * Draws the screen model on the controlling terminal with escape sequences, sending only what
 * changed. The shared gTerminal holds the descriptor, an output buffer, the glyph table and a copy
 * of the cells last sent. Opening comes first, as it sets up that state and the raw modes. Each
 * drawing then has Compose compare the model with this state and fill the buffer, flushes it, and
 * sets when the next one is due. The cursor calls only record a wish that the next drawing carries
 * out.
 */
#include "services/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "services/output_buffer.h"
#include "services/terminal_testing.h"

namespace kaldo {
namespace {

constexpr long long kDrawInterval = 50'000'000;  // nanoseconds
// A run of up to this many unchanged cells is rewritten rather than skipped
// with a cursor move.
constexpr int kMergeGap = 4;
// DECSCUSR codes: blinking underline and blinking block as on a PC, and the
// terminal's own default.
constexpr int kUnderlineStyle = 3;
constexpr int kBlockStyle = 1;
constexpr int kDefaultStyle = 0;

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

// What the terminal is known to show and how it is set.
struct Display {
  bool present = false;
  bool known = false;             // the terminal shows the cells of `shown`
  bool cursorWanted = false;
  int cursorStyle = kUnderlineStyle;
  int sentStyle = -1;             // the style last sent; -1: none yet
  bool cursorVisible = true;      // as the terminal has it
  int placedRow = 0;              // where the terminal cursor was put; 0: unknown
  int placedColumn = 0;
  // On the clock of Now(); 0 lets the first drawing go out at once.
  long long nextDraw = 0;
  bool modesSet = false;
  termios saved{};
};

// Declared ahead because Terminal names it as the sink of its buffer, while its body needs
// gTerminal.
void WriteToTerminal(std::string_view bytes);

struct Terminal {
  int fd = -1;
  Display display;
  OutputBuffer out{WriteToTerminal};
  std::array<Glyph, 256> glyphs{};
  std::array<unsigned char, kMaxSide * kMaxSide> shown{};  // as the model's cells
};

Terminal gTerminal;

void WriteToTerminal(std::string_view bytes) { WriteAll(gTerminal.fd, bytes); }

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
    Glyph& g = gTerminal.glyphs[b];
    // Besides the printable ASCII bytes this takes in byte 0, whose glyph is a space.
    if (u < 0x80) {
      g = {1, {static_cast<char>(u)}};
    } else if (!utf8) {
      g = {1, {b >= 128 ? static_cast<char>(b) : '?'}};
    } else if (u < 0x800) {
      // Byte 80h is U+00C7: C0h | 3 and 80h | 7 give C3h 87h.
      g = {2, {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))}};
    } else {
      // Byte C4h is U+2500, which becomes E2h 94h 80h.
      g = {3, {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
               static_cast<char>(0x80 | (u & 0x3F))}};
    }
  }
}

// Forgets all that was known of a terminal and drops bytes still in the buffer. A null sink means
// no terminal. It replaces the whole Display, saved modes included, so it has to run before
// TakeModes.
void StartTerminal(ByteSink sink, bool utf8) {
  gTerminal.display = Display{};
  gTerminal.display.present = sink != nullptr;
  gTerminal.out.sink = sink;
  gTerminal.out.used = 0;
  BuildGlyphs(utf8);
}

// tcgetsid fails for a terminal that is not the caller's controlling one, so another terminal on
// fd does not count.
bool IsControllingTerminal(int fd) { return isatty(fd) == 1 && tcgetsid(fd) != -1; }

bool LocaleIsUtf8() {
  // The first variable that is set and not empty decides alone: LC_ALL=C gives false even when
  // LANG names a UTF-8 locale.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

void TakeModes() {
  Display& d = gTerminal.display;
  // modesSet becomes true only when the old modes were read and the raw ones set, so GiveModesBack
  // never applies a saved that was not filled.
  if (tcgetattr(gTerminal.fd, &d.saved) == 0) {
    termios raw = d.saved;
    cfmakeraw(&raw);
    d.modesSet = tcsetattr(gTerminal.fd, TCSANOW, &raw) == 0;
  }
}

void GiveModesBack() {
  if (gTerminal.display.modesSet) tcsetattr(gTerminal.fd, TCSANOW, &gTerminal.display.saved);
}

// Nanoseconds on a clock that setting the system time does not move. The coarse clock is cheap to
// read, and its tick is fine enough for a 50 ms interval.
long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void PlaceTerminalCursor(int row, int column) {
  OutputBuffer& out = gTerminal.out;
  Append(out, "\x1b[");
  AppendNumber(out, row);
  Append(out, ";");
  AppendNumber(out, column);
  Append(out, "H");
}

void SetTerminalCursorVisible(bool visible) {
  Append(gTerminal.out, visible ? "\x1b[?25h" : "\x1b[?25l");
  gTerminal.display.cursorVisible = visible;
}

// Sends the cells of one row that differ from shown, in runs, each begun with a cursor move. The
// row counts from 1, the offsets within it from 0.
void DrawRow(const ScreenModel& model, int row) {
  const unsigned char* cells = &model.cells[model.At(row, 1)];
  unsigned char* shown = &gTerminal.shown[model.At(row, 1)];
  const int width = model.width;
  for (int c = 0; c < width;) {
    if (cells[c] == shown[c]) {
      ++c;
      continue;
    }
    int last = c;
    // last moves on to each changed cell near enough to the one before. With offsets 0 and 4
    // changed, k - last is 4 and one run covers both; with 0 and 5 the search stops and a second
    // run follows.
    for (int k = c + 1; k < width && k - last <= kMergeGap; ++k)
      if (cells[k] != shown[k]) last = k;
    PlaceTerminalCursor(row, c + 1);
    for (; c <= last; ++c) {
      const Glyph& glyph = gTerminal.glyphs[cells[c]];
      Append(gTerminal.out, std::string_view(glyph.bytes, glyph.length));
      // Kept in step with the bytes put in the buffer, so the next comparison starts from what the
      // terminal will show.
      shown[c] = cells[c];
    }
  }
}

// Writes what the terminal needs to show the model, cursor included.
void Compose(ScreenModel& model) {
  Display& d = gTerminal.display;
  OutputBuffer& out = gTerminal.out;
  if (!d.known) {
    // What the terminal showed before is unknown: start from a clear screen.
    SetTerminalCursorVisible(false);
    Append(out, "\x1b[H\x1b[2J");
    // The cleared screen is all spaces, so blank cells of the model need not be sent.
    std::fill(gTerminal.shown.begin(), gTerminal.shown.end(), ' ');
    std::fill(model.rowChanged.begin(), model.rowChanged.end(), true);
    model.cellsChanged = true;
    d.known = true;
  }
  if (model.cellsChanged) {
    // Hidden while rows are rewritten, so that it is not seen jumping about; the end of Compose
    // shows it again if it is wanted.
    if (d.cursorVisible) SetTerminalCursorVisible(false);
    for (int row = 1; row <= model.height; ++row) {
      if (!model.rowChanged[static_cast<std::size_t>(row)]) continue;
      model.rowChanged[static_cast<std::size_t>(row)] = false;
      DrawRow(model, row);
    }
    model.cellsChanged = false;
    // Drawing has moved the terminal's cursor. No row is 0, so the comparison below must place it
    // anew.
    d.placedRow = 0;
  }
  if (!d.cursorWanted) {
    if (d.cursorVisible) SetTerminalCursorVisible(false);
    return;
  }
  const int row = model.directAhead ? model.directRow : model.cursorRow;
  // A cursor past the right edge is shown on the last column: column 81 of a model 80 wide is
  // placed at 80.
  const int column = std::min(model.directAhead ? model.directColumn : model.cursorColumn, model.width);
  if (row != d.placedRow || column != d.placedColumn) {
    PlaceTerminalCursor(row, column);
    d.placedRow = row;
    d.placedColumn = column;
  }
  // Sent only on a change. The first time sentStyle is -1, which equals no style, so it goes out
  // then too.
  if (d.cursorStyle != d.sentStyle) {
    Append(out, "\x1b[");
    AppendNumber(out, d.cursorStyle);
    Append(out, " q");
    d.sentStyle = d.cursorStyle;
  }
  if (!d.cursorVisible) SetTerminalCursorVisible(true);
}

}  // namespace

TerminalFound OpenTerminal() {
  // A descriptor of its own, so that drawing works with either standard input or output
  // redirected.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  TerminalFound found;
  found.outputIsTerminal = tty >= 0 && IsControllingTerminal(1);
  found.inputIsTerminal = tty >= 0 && IsControllingTerminal(0);
  if (!found.outputIsTerminal && !found.inputIsTerminal) {
    if (tty >= 0) close(tty);
    StartTerminal(nullptr, false);
    return found;
  }
  winsize size{};
  // When the size cannot be read or has a zero in it, the 80 by 25 of TerminalFound stays.
  if (ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    found.width = size.ws_col;
    found.height = size.ws_row;
  }
  StartTerminal(WriteToTerminal, LocaleIsUtf8());
  // StartTerminal leaves fd alone, and TakeModes reads it, so it is set between the two.
  gTerminal.fd = tty;
  TakeModes();
  return found;
}

void DrawTerminal(ScreenModel& model) {
  if (!gTerminal.display.present) return;
  Compose(model);
  Flush(gTerminal.out);
  // Counted from after the flush, so that a slow terminal still leaves the program the full
  // interval before the next busy drawing.
  gTerminal.display.nextDraw = Now() + kDrawInterval;
}

void DrawTerminalIfDue(ScreenModel& model) {
  // The clock is read only when there is something to draw. A cursor that moved without a changed
  // cell waits for a drawing that is asked for.
  if (model.cellsChanged && gTerminal.display.present && Now() >= gTerminal.display.nextDraw) DrawTerminal(model);
}

void RingBell(ScreenModel& model) {
  DrawTerminal(model);
  Append(gTerminal.out, "\a");
  Flush(gTerminal.out);
}

void ShowTerminalCursor(CursorLook look) {
  gTerminal.display.cursorWanted = true;
  gTerminal.display.cursorStyle = look == CursorLook::Block ? kBlockStyle : kUnderlineStyle;
}

void HideTerminalCursor() { gTerminal.display.cursorWanted = false; }

// The default style differs from both looks used in the run, so Compose sends it if either was
// sent before. Without a terminal the drawing returns at once and no modes are given back.
void RestoreTerminal(ScreenModel& model) {
  gTerminal.display.cursorWanted = true;
  gTerminal.display.cursorStyle = kDefaultStyle;
  DrawTerminal(model);
  GiveModesBack();
}

void OpenTerminalForTest(ByteSink sink) { StartTerminal(sink, true); }

}  // namespace kaldo
