#include "ui/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/signals.h"
#include "ui/glyphs.h"
#include "ui/output_buffer.h"
#include "ui/terminal_testing.h"

namespace kaldo {
namespace {

constexpr long long kDrawInterval = 50'000'000;  // nanoseconds
// The terminal is looked at once per printed line, and the clock read at
// every 16th look: converting 16 lines, at most 32 KB each, takes far less
// than a drawing interval, and reading the clock costs more than printing a
// short line. A write that may wait reads it at once.
constexpr unsigned kLooksPerClockRead = 16;
// How long the terminal is given to take what is written when a signal ends
// the run or stops it.
constexpr long long kSignalWait = 100'000'000;
// A run of up to this many unchanged cells is rewritten rather than skipped
// with a cursor move.
constexpr int kMergeGap = 4;
// DECSCUSR codes: blinking underline and blinking block as on a PC, and the
// terminal's own default.
constexpr int kUnderlineStyle = 3;
constexpr int kBlockStyle = 1;
constexpr int kDefaultStyle = 0;

// A cell as the terminal shows it: a byte's glyph, or from kPair on the one
// letter of a UTF-8 pair (lead D0h to D3h, then 80h to BFh) of two cells.
using Shown = std::uint16_t;
constexpr Shown kPair = 0x100;
constexpr Shown kBlankCell = ' ';

// Which model rows the terminal's rows show: from `top` on, `textRows` of
// them; with keyLineApart the key line (row R) on the terminal's last row.
struct View {
  int top = 1;
  int textRows = 0;
  bool keyLineApart = false;
  bool operator==(const View&) const = default;
};

// What the terminal is known to show and how it is set.
struct Display {
  bool present = false;
  bool lines = false;             // no cursor addressing: the screen given line by line
  bool known = false;             // the terminal shows the cells of `shown`
  bool resync = false;            // bytes were cut off: a sequence may be left open
  bool owed = false;              // a drawing did not get through
  bool dropped = false;           // the terminal took no more of this drawing
  bool givingBack = false;        // the cursor stays shown while drawing
  bool givenBack = false;         // at the end: nothing more is drawn
  long long deadline = 0;         // for writing: 0 drop at once, -1 wait, else until then
  bool cursorWanted = false;
  int cursorStyle = kUnderlineStyle;
  int sentStyle = -1;             // the style last sent; -1: unknown
  bool cursorVisible = true;      // as the terminal has it
  int placedRow = 0;              // where the terminal cursor was put; 0: unknown
  int placedColumn = 0;
  int rows = 25;                  // the terminal's size now
  int columns = 80;
  View view;
  long long nextDraw = 0;
  unsigned looks = 0;             // looks whether a drawing is due, counted
  bool modesSet = false;
  termios saved{};
  termios raw{};
};

// What a terminal without cursor addressing has been given of the screen
// since its last clearing: rows 1 to `rows` whole, and of the row after
// them `count` cells, its cursor after `column` - 1 of them.
struct Lines {
  unsigned clears = 0;
  unsigned scrolls = 0;
  int rows = 0;
  std::array<Shown, kMaxSide> cells{};
  int count = 0;
  int column = 1;
  bool blankWritten = false;  // the last row written was blank
};

void WriteToTerminal(std::string_view bytes);

struct Terminal {
  int fd = -1;
  Display display;
  Lines lines;
  OutputBuffer out{WriteToTerminal};
  GlyphTable glyphs;
  std::array<Shown, kMaxSide * kMaxSide> shown{};  // by terminal row and column, kMaxSide per row
};

Terminal gTerminal;

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Waits until the terminal takes bytes or the deadline passes; a signal that
// ends the run shortens an open wait to the signal's wait.
bool AwaitTerminal() {
  Display& d = gTerminal.display;
  for (;;) {
    if (gPendingSignal != 0 && (d.deadline < 0 || d.deadline > Now() + kSignalWait))
      d.deadline = Now() + kSignalWait;
    const long long left = d.deadline < 0 ? -1 : (d.deadline - Now()) / 1'000'000;
    if (d.deadline >= 0 && left <= 0) return false;
    pollfd ready{gTerminal.fd, POLLOUT, 0};
    const int got = poll(&ready, 1, static_cast<int>(left));
    if (got == 1) return (ready.revents & POLLOUT) != 0;
    if (got == 0 || errno != EINTR) return false;
  }
}

// Writes without blocking on the program's own descriptor of the terminal.
// What the terminal does not take now, within the deadline, is dropped, and
// with it the rest of the drawing.
void WriteToTerminal(std::string_view bytes) {
  Display& d = gTerminal.display;
  while (!d.dropped && !bytes.empty()) {
    const ssize_t done = write(gTerminal.fd, bytes.data(), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
    } else if (done < 0 && errno == EINTR) {
      // A stop (SIGTTOU for a write from the background) is acted on at the
      // next check; the drawing is redrawn after the continue.
      if (gTerminalSignal != 0) d.dropped = true;
    } else if (done < 0 && errno == EAGAIN) {
      if (d.deadline == 0 || !AwaitTerminal()) d.dropped = true;
    } else {
      // The terminal went away (EIO after a hang-up): nothing more is drawn.
      d.dropped = true;
      d.present = false;
    }
  }
}

void StartTerminal(ByteSink sink, std::string_view codeset, int columns, int rows) {
  gTerminal.display = Display{};
  gTerminal.lines = Lines{};
  gTerminal.display.present = sink != nullptr;
  gTerminal.display.columns = std::clamp(columns, 1, kMaxSide);
  gTerminal.display.rows = std::clamp(rows, 1, kMaxSide);
  gTerminal.out.sink = sink;
  gTerminal.out.used = 0;
  if (sink != nullptr) BuildGlyphs(codeset, gTerminal.glyphs);
}

bool IsControllingTerminal(int fd) { return isatty(fd) == 1 && tcgetsid(fd) != -1; }

// The terminal's size now; false when it does not say.
bool ReadSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = std::min<int>(size.ws_col, kMaxSide);
  rows = std::min<int>(size.ws_row, kMaxSide);
  return true;
}

void TakeModes() {
  Display& d = gTerminal.display;
  if (tcgetattr(gTerminal.fd, &d.saved) == 0) {
    d.raw = d.saved;
    cfmakeraw(&d.raw);
    // Set again on every continue: started in the background, the first
    // setting may not take (SIGTTOU) until the program is in the foreground.
    d.modesSet = true;
    tcsetattr(gTerminal.fd, TCSANOW, &d.raw);
  }
}

void TakeModesAgain() {
  if (gTerminal.display.modesSet) tcsetattr(gTerminal.fd, TCSANOW, &gTerminal.display.raw);
}

void GiveModesBack() {
  if (gTerminal.display.modesSet) tcsetattr(gTerminal.fd, TCSANOW, &gTerminal.display.saved);
}

// Whether the terminal takes bytes now; a test's sink always does.
bool TerminalTakesBytes() {
  if (gTerminal.fd < 0) return true;
  pollfd ready{gTerminal.fd, POLLOUT, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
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

// ---- The window onto the model

// The row the cursor is drawn on: where direct bytes go on, else the cursor's.
int DrawnRow(const ScreenModel& model) { return model.directAhead ? model.directRow : model.cursorRow; }
int DrawnColumn(const ScreenModel& model) {
  return std::min(model.directAhead ? model.directColumn : model.cursorColumn, model.width);
}

// The rows shown so that `focus` is among them, the window moved as little as
// possible from where it stood.
View ViewFor(const ScreenModel& model, int focus) {
  const Display& d = gTerminal.display;
  View view;
  if (d.rows >= model.height) {
    view.textRows = model.height;
    return view;
  }
  view.keyLineApart = model.keyLine && d.rows >= 2;
  view.textRows = view.keyLineApart ? d.rows - 1 : d.rows;
  const int last = view.keyLineApart ? model.windowBottom : model.height;  // the last row the window may show
  focus = std::clamp(focus, 1, last);
  view.top = std::clamp(d.view.top, focus - view.textRows + 1, focus);
  view.top = std::clamp(view.top, 1, last - view.textRows + 1);
  return view;
}

// The model row a terminal row shows; 0 for none.
int ModelRowAt(const View& view, const ScreenModel& model, int row) {
  if (view.keyLineApart && row == view.textRows + 1) return model.height;
  return row <= view.textRows ? view.top + row - 1 : 0;
}

int TerminalRowOf(const View& view, const ScreenModel& model, int row) {
  if (view.keyLineApart && row == model.height) return view.textRows + 1;
  return std::clamp(row - view.top + 1, 1, view.textRows);
}

// Whether the cells from column index c of a row of `width` hold the UTF-8
// form of a Cyrillic letter, drawn as that one letter.
bool StartsPair(const unsigned char* bytes, int c, int width) {
  return c + 1 < width && bytes[c] >= 0xD0 && bytes[c] <= 0xD3 && bytes[c + 1] >= 0x80 &&
         bytes[c + 1] <= 0xBF;
}

// A model row as the terminal cells that show it; their number.
int RowCells(const ScreenModel& model, int row, Shown* cells) {
  const unsigned char* bytes = &model.cells[model.At(row, 1)];
  int count = 0;
  for (int c = 0; c < model.width; ++c) {
    if (StartsPair(bytes, c, model.width)) {
      cells[count++] = static_cast<Shown>(kPair | (bytes[c] - 0xD0) << 6 | (bytes[c + 1] - 0x80));
      ++c;
    } else {
      cells[count++] = bytes[c];
    }
  }
  return count;
}

// The terminal column of a model column: pairs before it take one cell each,
// and the second cell of a pair stands where its letter is.
int TerminalColumnOf(const ScreenModel& model, int row, int column) {
  const unsigned char* bytes = &model.cells[model.At(row, 1)];
  int shown = 0;
  for (int c = 0; c < column - 1; ++c) {
    if (StartsPair(bytes, c, model.width)) {
      if (c + 1 == column - 1) return shown + 1;
      ++c;
    }
    ++shown;
  }
  return shown + 1;
}

void AppendCell(Shown cell) {
  const Glyph& glyph = cell >= kPair ? gTerminal.glyphs.letters[cell & 0xFF] : gTerminal.glyphs.bytes[cell];
  Append(gTerminal.out, std::string_view(glyph.bytes, glyph.length));
}

// Rewrites the cells of a terminal row that differ from the model row it
// shows; blanks at its end are erased to the end of the line.
void DrawRow(const ScreenModel& model, int terminalRow, int modelRow) {
  std::array<Shown, kMaxSide> cells;
  cells.fill(kBlankCell);
  const int width = std::min(modelRow > 0 ? RowCells(model, modelRow, cells.data()) : 0, gTerminal.display.columns);
  Shown* shown = &gTerminal.shown[static_cast<std::size_t>((terminalRow - 1) * kMaxSide)];
  const int columns = gTerminal.display.columns;
  int end = width;  // the cells from here on are blank
  while (end > 0 && cells[static_cast<std::size_t>(end - 1)] == kBlankCell) --end;
  for (int c = 0; c < end;) {
    if (cells[static_cast<std::size_t>(c)] == shown[c]) {
      ++c;
      continue;
    }
    int last = c;
    for (int k = c + 1; k < end && k - last <= kMergeGap; ++k)
      if (cells[static_cast<std::size_t>(k)] != shown[k]) last = k;
    PlaceTerminalCursor(terminalRow, c + 1);
    for (; c <= last; ++c) {
      AppendCell(cells[static_cast<std::size_t>(c)]);
      shown[c] = cells[static_cast<std::size_t>(c)];
    }
  }
  for (int c = end; c < columns; ++c) {
    if (shown[c] == kBlankCell) continue;
    PlaceTerminalCursor(terminalRow, end + 1);
    Append(gTerminal.out, "\x1b[K");
    std::fill(shown + end, shown + columns, kBlankCell);
    break;
  }
}

// Writes what the terminal needs to show the model through the window that
// holds `focus`, cursor included unless the terminal is being given back.
void Compose(ScreenModel& model, int focus) {
  Display& d = gTerminal.display;
  OutputBuffer& out = gTerminal.out;
  // Bytes cut off before may have left a sequence open: CAN ends it.
  if (d.resync) Append(out, "\x18");
  d.resync = false;
  bool all = false;
  if (!d.known) {
    // What the terminal showed before is unknown: start from a clear screen.
    if (!d.givingBack) SetTerminalCursorVisible(false);
    Append(out, "\x1b[H\x1b[2J");
    std::fill(gTerminal.shown.begin(), gTerminal.shown.end(), kBlankCell);
    d.sentStyle = d.givingBack ? d.sentStyle : -1;
    d.known = true;
    all = true;
  }
  const View view = ViewFor(model, focus);
  all = all || view != d.view;
  d.view = view;
  if (model.cellsChanged || all) {
    if (d.cursorVisible && !d.givingBack) SetTerminalCursorVisible(false);
    const int shownRows = std::min(d.rows, view.textRows + (view.keyLineApart ? 1 : 0));
    for (int row = 1; row <= shownRows; ++row) {
      const int modelRow = ModelRowAt(view, model, row);
      if (all || model.rowChanged[static_cast<std::size_t>(modelRow)]) DrawRow(model, row, modelRow);
    }
    std::fill(model.rowChanged.begin(), model.rowChanged.end(), false);
    model.cellsChanged = false;
    d.placedRow = 0;
  }
  if (d.givingBack) return;
  if (!d.cursorWanted) {
    if (d.cursorVisible) SetTerminalCursorVisible(false);
    return;
  }
  const int row = TerminalRowOf(view, model, DrawnRow(model));
  const int column = std::min(TerminalColumnOf(model, DrawnRow(model), DrawnColumn(model)), d.columns);
  if (row != d.placedRow || column != d.placedColumn) {
    PlaceTerminalCursor(row, column);
    d.placedRow = row;
    d.placedColumn = column;
  }
  if (d.cursorStyle != d.sentStyle) {
    Append(out, "\x1b[");
    AppendNumber(out, d.cursorStyle);
    Append(out, " q");
    d.sentStyle = d.cursorStyle;
  }
  if (!d.cursorVisible) SetTerminalCursorVisible(true);
}

// After a drawing: when the terminal did not take all of it, what it shows is
// unknown, and the whole window is drawn again at the next chance.
void AfterDrawing(ScreenModel& model) {
  Display& d = gTerminal.display;
  d.owed = d.dropped;
  if (d.dropped) {
    d.known = false;
    d.resync = true;
    d.placedRow = 0;
    model.cellsChanged = true;
  }
  d.dropped = false;
  d.deadline = 0;
}

// The row below everything written: below the cursor's row unless the
// cursor stands at its start, and below the last row that is not blank (the
// key line not counted). It may be R + 1.
int RowBelowEverything(const ScreenModel& model) {
  int row = DrawnRow(model) + ((model.directAhead ? model.directColumn : model.cursorColumn) > 1 ? 1 : 0);
  const int last = model.keyLine ? model.windowBottom : model.height;
  for (int r = last; r > row - 1 && r > 0; --r) {
    const unsigned char* cells = &model.cells[model.At(r, 1)];
    if (std::any_of(cells, cells + model.width, [](unsigned char b) { return b != ' '; })) {
      row = r + 1;
      break;
    }
  }
  return row;
}

// ---- A terminal without cursor addressing

// Brings the row being written from what the terminal has of it to `cells`,
// its cursor then after `cursor` - 1 of them: back over what differs with
// backspaces, the rest written, what is left over blanked.
void UpdateLine(const Shown* cells, int count, int cursor) {
  Lines& l = gTerminal.lines;
  OutputBuffer& out = gTerminal.out;
  int same = 0;
  while (same < count && same < l.count && cells[same] == l.cells[static_cast<std::size_t>(same)]) ++same;
  const int end = std::max(count, l.count);
  if (same < end) {
    for (; l.column > same + 1; --l.column) Append(out, "\b");
    for (; l.column <= end; ++l.column) AppendCell(l.column <= count ? cells[l.column - 1] : kBlankCell);
  }
  for (; l.column > cursor; --l.column) Append(out, "\b");
  for (; l.column < cursor; ++l.column) AppendCell(cells[l.column - 1]);
  std::copy(cells, cells + count, l.cells.begin());
  l.count = count;
}

// The cells of a row without its trailing blanks; their number.
int TrimmedRowCells(const ScreenModel& model, int row, Shown* cells) {
  int count = RowCells(model, row, cells);
  while (count > 0 && cells[count - 1] == kBlankCell) --count;
  return count;
}

bool RowIsBlank(const ScreenModel& model, int row) {
  if (row == model.height && model.keyLine) return true;
  const unsigned char* cells = &model.cells[model.At(row, 1)];
  return std::all_of(cells, cells + model.width, [](unsigned char b) { return b == ' '; });
}

bool MidLine() { return gTerminal.lines.count > 0 || gTerminal.lines.column > 1; }

// Follows the clearings and scrolls of the screen since the last time: the
// terminal's row is ended when the row it was being given is gone.
void FollowScreen(const ScreenModel& model) {
  Lines& l = gTerminal.lines;
  if (model.clears != l.clears) {
    if (MidLine()) Append(gTerminal.out, "\r\n");
    l = Lines{model.clears, model.scrolls};
  }
  l.rows -= static_cast<int>(model.scrolls - l.scrolls);
  l.scrolls = model.scrolls;
  if (l.rows < 0) {
    if (MidLine()) Append(gTerminal.out, "\r\n");
    l.rows = 0;
    l.count = 0;
    l.column = 1;
  }
}

// Gives such a terminal the rows finished since the last time, each once,
// a run of blank rows as one; then, unless `atEnd`, the row of the cursor as
// far as the cursor. Before the end a row with nothing below it and the
// cursor off it is held back: it may yet be written over (the line count).
void WriteLines(const ScreenModel& model, bool atEnd) {
  Lines& l = gTerminal.lines;
  OutputBuffer& out = gTerminal.out;
  FollowScreen(model);
  const int cursorRow = DrawnRow(model);
  int lastRow = model.height;
  while (lastRow > 0 && RowIsBlank(model, lastRow)) --lastRow;
  const int finished = atEnd ? RowBelowEverything(model) - 1 : std::min(cursorRow, lastRow) - 1;
  std::array<Shown, kMaxSide> cells;
  for (int row = l.rows + 1; row <= finished; ++row) {
    const int count = TrimmedRowCells(model, row, cells.data());
    l.rows = row;
    if (count == 0 && l.count == 0 && l.blankWritten) continue;
    UpdateLine(cells.data(), count, count + 1);
    Append(out, "\r\n");
    l.blankWritten = count == 0;
    l.count = 0;
    l.column = 1;
  }
  if (atEnd && MidLine()) Append(out, "\r\n");
  if (atEnd || cursorRow != l.rows + 1) return;
  const int column = TerminalColumnOf(model, cursorRow, model.directAhead ? model.directColumn : model.cursorColumn);
  const int count = std::max(TrimmedRowCells(model, cursorRow, cells.data()), column - 1);
  UpdateLine(cells.data(), count, column);
}

// Sends what is gathered. A terminal given the screen line by line is waited
// for: it has only whole lines, which come seldom.
void SendDrawing(ScreenModel& model) {
  if (gTerminal.display.lines) gTerminal.display.deadline = -1;
  Flush(gTerminal.out);
  AfterDrawing(model);
}

// Gives the terminal back: its start-up modes, then the cursor shown with the
// terminal's default look, then the screen as it stands, the cursor below
// everything written. Waits for the terminal up to `wait` nanoseconds, or
// without limit for -1; a terminal that takes nothing after a signal first
// loses what it holds of older drawings, so that these bytes find room.
void GiveBack(ScreenModel& model, long long wait) {
  Display& d = gTerminal.display;
  GiveModesBack();
  if (wait >= 0 && !TerminalTakesBytes()) {
    tcflush(gTerminal.fd, TCOFLUSH);
    d.known = false;
    d.resync = true;
  }
  d.deadline = wait < 0 ? -1 : Now() + wait;
  OutputBuffer& out = gTerminal.out;
  if (d.resync) Append(out, "\x18");
  d.resync = false;
  Append(out, "\x1b[?25h\x1b[");
  AppendNumber(out, kDefaultStyle);
  Append(out, " q");
  d.cursorVisible = true;
  d.sentStyle = kDefaultStyle;
  d.givingBack = true;
  const int below = RowBelowEverything(model);
  const int focus = std::min(below, model.height);
  Compose(model, focus);
  d.givingBack = false;
  const int row = TerminalRowOf(d.view, model, focus);
  if (below > model.height && row == d.rows) {
    // Below the last row: the terminal scrolls once.
    PlaceTerminalCursor(row, 1);
    Append(out, "\r\n");
  } else {
    PlaceTerminalCursor(below > model.height ? row + 1 : row, 1);
  }
  d.placedRow = 0;
  Flush(out);
  AfterDrawing(model);
}

}  // namespace

TerminalFound OpenTerminal() {
  // The program's own descriptor, which alone is written without blocking;
  // the descriptors shared with the shell keep their flags.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  TerminalFound found;
  found.outputIsTerminal = tty >= 0 && IsControllingTerminal(1);
  found.inputIsTerminal = tty >= 0 && IsControllingTerminal(0);
  if (!found.outputIsTerminal && !found.inputIsTerminal) {
    if (tty >= 0) close(tty);
    StartTerminal(nullptr, "", found.width, found.height);
    return found;
  }
  ReadSize(tty, found.width, found.height);
  StartTerminal(WriteToTerminal, LocaleCodeset(), found.width, found.height);
  // A terminal that cannot place its cursor is given the screen line by line.
  const char* term = std::getenv("TERM");
  gTerminal.display.lines = term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
  gTerminal.fd = tty;
  TakeModes();
  return found;
}

void OpenNoTerminal() {
  const TerminalFound none;
  StartTerminal(nullptr, "", none.width, none.height);
}

bool IsDrawnTerminal(int fd) { return gTerminal.display.present && IsControllingTerminal(fd); }

void DrawTerminal(ScreenModel& model) {
  Display& d = gTerminal.display;
  if (!d.present || d.givenBack) return;
  d.nextDraw = Now() + kDrawInterval;
  if (d.lines) {
    WriteLines(model, false);
    model.cellsChanged = false;
  } else if (TerminalTakesBytes()) {
    Compose(model, DrawnRow(model));
  } else {
    d.owed = true;
    return;
  }
  SendDrawing(model);
}

void FinishTerminalLine(ScreenModel& model) {
  Lines& l = gTerminal.lines;
  const Display& d = gTerminal.display;
  if (!d.present || !d.lines || d.givenBack) return;
  FollowScreen(model);
  if (!MidLine()) return;
  std::array<Shown, kMaxSide> cells;
  const int count = TrimmedRowCells(model, l.rows + 1, cells.data());
  UpdateLine(cells.data(), count, count + 1);
  Append(gTerminal.out, "\r\n");
  l = Lines{model.clears + 1, model.scrolls};
  SendDrawing(model);
}

void DrawTerminalIfDue(ScreenModel& model) {
  // Given line by line, the terminal gets the rows before the window scrolls
  // them away.
  if (gTerminal.display.lines && DrawnRow(model) == model.windowBottom) DrawTerminal(model);
  if (++gTerminal.display.looks % kLooksPerClockRead == 0) DrawTerminalIfDueNow(model);
}

void DrawTerminalIfDueNow(ScreenModel& model) {
  if (model.cellsChanged && gTerminal.display.present && Now() >= gTerminal.display.nextDraw) DrawTerminal(model);
}

void RingBell(ScreenModel& model) {
  DrawTerminal(model);
  if (!gTerminal.display.present || gTerminal.display.givenBack) return;
  Append(gTerminal.out, "\a");
  SendDrawing(model);
}

int TerminalOwedDescriptor() {
  const Display& d = gTerminal.display;
  return d.present && d.owed && !d.givenBack ? gTerminal.fd : -1;
}

void ShowTerminalCursor(CursorLook look) {
  gTerminal.display.cursorWanted = true;
  gTerminal.display.cursorStyle = look == CursorLook::Block ? kBlockStyle : kUnderlineStyle;
}

void HideTerminalCursor() { gTerminal.display.cursorWanted = false; }

void FollowTerminal(ScreenModel& model) {
  gTerminalSignal = 0;
  const int stop = TakeStopSignal();
  bool continued = TakeContinued();
  const bool resized = TakeResized();
  Display& d = gTerminal.display;
  const bool drawing = d.present && !d.givenBack;
  if (stop != 0) {
    if (drawing && d.lines)
      GiveModesBack();
    else if (drawing)
      GiveBack(model, kSignalWait);
    // From the background, giving the terminal back raises SIGTTOU once
    // more; the stop that follows is that one too, not a second stop.
    TakeStopSignal();
    StopBy(stop);
    TakeContinued();
    continued = true;
  }
  if (!drawing) return;
  if (continued) TakeModesAgain();
  if (resized && gTerminal.fd >= 0) ReadSize(gTerminal.fd, d.columns, d.rows);
  if (continued || resized) {
    d.known = false;
    DrawTerminal(model);
  }
}

void RestoreTerminal(ScreenModel& model) {
  Display& d = gTerminal.display;
  if (d.givenBack) return;
  if (!d.present || d.lines) {
    // Without a terminal to draw on (or after it went away) only its modes;
    // one given line by line first gets the rest of the screen, its line
    // ends as the program writes them.
    if (d.present) {
      d.deadline = gPendingSignal != 0 ? Now() + kSignalWait : -1;
      WriteLines(model, true);
      Flush(gTerminal.out);
      AfterDrawing(model);
    }
    GiveModesBack();
    d.givenBack = true;
    return;
  }
  // A resize while the terminal is given back draws the screen once more
  // at the new size.
  for (int round = 0; round < 3; ++round) {
    GiveBack(model, gPendingSignal != 0 ? kSignalWait : -1);
    if (!TakeResized() || gTerminal.fd < 0) break;
    ReadSize(gTerminal.fd, d.columns, d.rows);
    d.known = false;
  }
  d.givenBack = true;
}

void OpenTerminalForTest(ByteSink sink, int columns, int rows) {
  StartTerminal(sink, "UTF-8", columns, rows);
}

void ResizeTerminalForTest(int columns, int rows) {
  gTerminal.display.columns = std::clamp(columns, 1, kMaxSide);
  gTerminal.display.rows = std::clamp(rows, 1, kMaxSide);
  gTerminal.display.known = false;
}

}  // namespace kaldo
