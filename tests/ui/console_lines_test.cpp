// PrintLinesAt against what it stands for: each of its lines printed as
// MoveCursor(row, column) and PrintText(line, true) print it. Both ways run
// on a fresh console each, and everything that can be seen afterwards must
// agree: the stream, the terminal, the model, the cursor and the stream column.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cursor.h"
#include "support/scan_ways.h"
#include "ui/console.h"
#include "ui/console_testing.h"

namespace kaldo {
namespace {

Cursor Here() { return {CursorRow(), CursorColumn()}; }

// Every cell of the model, a row per line.
std::string Cells(int width, int height) {
  std::string cells;
  for (int row = 1; row <= height; ++row) {
    for (int column = 1; column <= width; ++column) cells += static_cast<char>(CellAt(row, column));
    cells += '\n';
  }
  return cells;
}

// What a terminal of width x height shows after these bytes.
struct Picture {
  std::u32string cells;  // a row per line
  Cursor cursor;
  bool operator==(const Picture&) const = default;
};
Picture Shown(const std::string& bytes, int width, int height) {
  VTerm* vt = vterm_new(height, width);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  Picture shown;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      shown.cells += cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    shown.cells += U'\n';
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  shown.cursor = {cursor.row + 1, cursor.col + 1};
  vterm_free(vt);
  return shown;
}

struct ConsoleSetup {
  const char* name;
  int width, height;
  bool outputIsConsole, inputIsConsole;
  bool keyLine;
  // What was printed before: the stream column, echo state and screen the
  // lines meet.
  std::function<void(const ConsoleSetup&)> prepare;
};

// Text on every other row of the window, so that a scroll or a clearing
// the two ways do not share shows in the cells.
void MarkRows(const ConsoleSetup& s) {
  for (int row = 1; row < s.height; row += 2) {
    MoveCursor(row, 1);
    PrintText("ROW" + std::to_string(row), false);
  }
}
void Nothing(const ConsoleSetup&) {}

const std::vector<ConsoleSetup>& Setups() {
  static const std::vector<ConsoleSetup> setups = {
      {"stream 80x25", 80, 25, false, false, false, Nothing},
      {"stream 80x25 at column 8", 80, 25, false, false, false,
       [](const ConsoleSetup&) { PrintText("PROMPT:", false); }},
      {"stream 12 wide", 12, 25, false, false, false, Nothing},
      {"stream 8 wide at column 3", 8, 25, false, false, false, [](const ConsoleSetup&) { PrintText("AB", false); }},
      {"display 80x25", 80, 25, true, false, false, MarkRows},
      {"display 40x22 after text", 40, 22, true, false, false,
       [](const ConsoleSetup& s) {
         MarkRows(s);
         MoveCursor(1, 1);
         PrintText("HEADER", false);
       }},
      {"display 20x20 with key line", 20, 20, true, false, true, MarkRows},
      {"display 80x25 echoing", 80, 25, true, false, false,
       [](const ConsoleSetup& s) {
         MarkRows(s);
         SetEchoState(EchoState::Typing);
       }},
      // Standard input the console, output redirected: the lines go to the
      // stream, or to the display while a typed line is echoed, where the fit
      // rule still counts the stream column. From column 8 of the stream, a
      // line of 78 bytes printed on the row above the window's last row
      // breaks first and scrolls the window: every line does.
      {"input console 80x25", 80, 25, false, true, false, [](const ConsoleSetup&) { PrintText("PROMPT:", false); }},
      {"input console 80x25 echoing", 80, 25, false, true, false,
       [](const ConsoleSetup& s) {
         PrintText("PROMPT:", false);
         SetEchoState(EchoState::Typing);
         MarkRows(s);
       }},
      {"no console, echoing", 80, 25, false, false, false, [](const ConsoleSetup&) { SetEchoState(EchoState::Typing); }},
  };
  return setups;
}

// The line counts as the program prints them.
std::string Counts(int from, int to) {
  std::string lines;
  for (int n = from; n <= to; ++n) lines += "LINE #: " + std::to_string(n) + " \r\n";
  return lines;
}

std::string Repeated(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line + "\r\n";
  return lines;
}

// PrintLinesAt looks at a run of lines sixteen bytes at a time: on the
// stream at the start of its line all of them, elsewhere those after the
// first, which it prints itself. Here `counted` lines of `length` letters,
// each line's own, after `from` (0 or 1) more, with the bytes of `marks` put
// at their places counted from the first of the counted lines.
std::string LongRun(std::size_t length, std::size_t counted, std::size_t from,
                    std::initializer_list<std::pair<std::size_t, char>> marks = {}) {
  std::string lines;
  for (std::size_t line = 0; line < from + counted; ++line) {
    for (std::size_t at = 0; at < length; ++at) lines += static_cast<char>('A' + (line * 7 + at) % 26);
    lines += "\r\n";
  }
  for (const auto& [at, byte] : marks) {
    if (at % (length + 2) >= length || at >= counted * (length + 2)) ADD_FAILURE() << "no letter at " << at;
    lines[from * (length + 2) + at] = byte;
  }
  return lines;
}

// Lines of 17 bytes with LFs in the first lane of the counted vectors of
// `width` bytes, one after another where no line end stands, until there
// are 256: that lane counts in each of the first 256 vectors. Were it to
// count to 256 before its sum is taken, it would come back to 0, and the sum
// would be that of lines without the LFs.
std::string LfInOneLaneOf256Vectors(std::size_t from, std::size_t width) {
  constexpr std::size_t kSlot = 17 + 2;
  std::string lines = LongRun(17, 303 * width / 16, from);
  for (std::size_t at = 0, added = 0; added < 256; at += width) {
    if (at % kSlot >= 17) continue;  // a line end
    lines[from * kSlot + at] = '\n';
    ++added;
  }
  return lines;
}

struct LineSet {
  std::string name;
  std::string lines;
};

std::vector<LineSet> LineSetsFor(int width) {
  const auto w = static_cast<std::size_t>(width);
  std::vector<LineSet> sets = {
      {"same length", Counts(1, 9)},
      {"one digit more in the middle", Counts(5, 14)},
      {"a longer run", Counts(1, 120)},
      {"single line", Counts(8, 8)},
      {"no lines", ""},
      {"shorter after longer", Counts(10, 10) + Counts(9, 9) + Counts(9, 9)},
      {"different lengths", "A\r\nBBBBBB\r\nCC\r\n"},
      {"a longer line the size of two", "ABC\r\nABCDEFGH\r\n"},
      {"tabs", "A\tB\r\nC\tD\r\nE\tF\r\n"},
      // A control byte first or last in a middle line of 8, 9 and 17 bytes:
      // that line leaves more than the next one covers.
      {"vertical tab first", "ABCDEFGHI\r\n\vBCDEFGHI\r\nABCDEFGHI\r\n"},
      {"form feed last", "ABCDEFGHIJKLMNOPQ\r\nABCDEFGHIJKLMNOP\f\r\nABCDEFGHIJKLMNOPQ\r\n"},
      {"cursor down", "ABCDEFGH\r\nABC\x1F" "EFGH\r\nABCDEFGH\r\n"},
      {"lone LF", "WXYZ\r\nAB\nC\r\nQRST\r\n"},
      {"lone CR", "WXYZ\r\nAB\rC\r\nQRST\r\n"},
      {"bell", "ABCD\r\nAB\aC\r\nABCD\r\n"},
      {"low symbols", "\x01\x02\x03\r\n\x04\x05\x06\r\n\x0E\x1A\x1B\r\n"},
      {"high bytes", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n\x8C\xA8\xE0\x20\xA2\xA0\r\n\xFF\x80\xDA\xC4\xBF\xB3\r\n"},
      {"empty line", "\r\n"},
      {"empty lines", "\r\n\r\n\r\n"},
      {"empty then text", "\r\nABC\r\n"},
      {"text then empty", "ABC\r\n\r\n"},
      {"longer than the width", Repeated(std::string(w + 5, 'w'), 2)},
      {"the width", Repeated(std::string(w, 'x'), 3)},
      {"nearly the width", Repeated(std::string(w - 2, 'n'), 3)},
  };
  // Runs of over 255 vectors, past the first sum of the lanes. The counted
  // lines are 303 of 17 bytes and CR LF, 5757 bytes, the last 13 of them in
  // the overlapping last vector; 319 of 14 bytes, 5104, with nothing left for
  // it; or 299 of 20 bytes, 6578.
  for (const std::size_t from : {0u, 1u}) {
    const std::string counted = from == 0 ? " (all counted)" : " (after the first)";
    const std::vector<LineSet> runs = {
        {"a long run", LongRun(17, 303, from)},
        {"a long run of 16-byte slots", LongRun(14, 319, from)},
        {"a long run, tab deep inside", LongRun(20, 299, from, {{4600, '\t'}})},
        {"a long run, CR at byte 15", LongRun(17, 303, from, {{15, '\r'}})},
        {"a long run, tab at byte 16", LongRun(17, 303, from, {{16, '\t'}})},
        {"a long run, 1Fh last before the lanes are summed", LongRun(17, 303, from, {{4079, '\x1F'}})},
        {"a long run, LF first after the lanes are summed", LongRun(17, 303, from, {{4080, '\n'}})},
        {"a long run, 1Fh first of the bytes only the last vector counts", LongRun(17, 303, from, {{5744, '\x1F'}})},
        {"a long run, LF in the last vector", LongRun(17, 303, from, {{5752, '\n'}})},
        {"a long run of 16-byte slots, tab in its last 16", LongRun(14, 319, from, {{5100, '\t'}})},
        {"a long run, LFs in one lane of 256 vectors", LfInOneLaneOf256Vectors(from, 16)},
        {"a long run, LFs in one lane of 256 wide vectors", LfInOneLaneOf256Vectors(from, 32)},
        // 32-byte vectors: their lanes are summed after 8160 bytes.
        {"a longer run, 1Fh last before the wide lanes are summed", LongRun(17, 606, from, {{8159, '\x1F'}})},
        {"a longer run, LF first after the wide lanes are summed", LongRun(17, 606, from, {{8160, '\n'}})},
    };
    for (const LineSet& run : runs) sets.push_back({run.name + counted, run.lines});
  }
  return sets;
}

struct Outcome {
  std::string stream;
  Picture shown;
  std::string cells;
  Cursor cursor;
  // After an item of the full width, which breaks unless the stream or
  // cursor column is 1.
  std::string streamAfter;
  Cursor cursorAfter;
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const ConsoleSetup& s, int row, int column, std::string_view lines, bool together) {
  OpenConsoleForTest(s.width, s.height, s.outputIsConsole, s.inputIsConsole);
  ShowCursor(CursorShape::Overwrite);
  if (s.keyLine) ToggleKeyLine();
  s.prepare(s);
  if (together) {
    PrintLinesAt(row, column, lines);
  } else {
    for (std::string_view rest = lines; !rest.empty();) {
      const std::size_t end = rest.find("\r\n");
      MoveCursor(row, column);
      PrintText(rest.substr(0, end), true);
      rest.remove_prefix(end + 2);
    }
  }
  Outcome o;
  o.stream = TakeStreamBytes();
  o.shown = Shown(TakeDisplayBytes(), s.width, s.height);
  o.cells = Cells(s.width, s.height);
  o.cursor = Here();
  PrintText(std::string(static_cast<std::size_t>(s.width), 'p'), false);
  o.streamAfter = TakeStreamBytes();
  o.cursorAfter = Here();
  return o;
}

// Both ways for every line set at the rows and columns that matter; the
// first case that differs is reported, one being enough to show a fault.
void ExpectSameEffectIn(const ConsoleSetup& s) {
  std::vector<int> rows = {1, 7, s.height - 2, s.height - 1};
  if (!s.keyLine) rows.push_back(s.height);
  for (const LineSet& set : LineSetsFor(s.width)) {
    const int length = static_cast<int>(std::min(set.lines.find("\r\n"), set.lines.size()));
    // Short of the last column, reaching it, and past it.
    std::vector<int> columns;
    for (int column : {1, s.width / 2, s.width - length, s.width - length + 1, s.width - length + 2, s.width})
      if (column >= 1 && column <= s.width && std::find(columns.begin(), columns.end(), column) == columns.end())
        columns.push_back(column);
    for (int row : rows)
      for (int column : columns) {
        const Outcome each = OutcomeOf(s, row, column, set.lines, false);
        const Outcome together = OutcomeOf(s, row, column, set.lines, true);
        if (together == each) continue;
        SCOPED_TRACE(testing::Message() << set.name << " at " << row << "," << column);
        EXPECT_EQ(together.stream, each.stream);
        EXPECT_EQ(together.shown.cells, each.shown.cells) << "on the terminal";
        EXPECT_EQ(together.shown.cursor, each.shown.cursor) << "on the terminal";
        EXPECT_EQ(together.cells, each.cells);
        EXPECT_EQ(together.cursor, each.cursor);
        EXPECT_EQ(together.streamAfter, each.streamAfter);
        EXPECT_EQ(together.cursorAfter, each.cursorAfter);
        return;
      }
  }
}

// The drawing is timed (at most every 50 ms, looked at on a line advance),
// so one way may draw a state in between that the other never has: the
// terminal is compared by what it shows in the end, not by the bytes drawn.
// A case for each setup and each way of scanning, so that they can run side
// by side.
struct EffectCase {
  ScanWay way;
  std::size_t setup;
};

class ConsoleLinesSameEffect : public testing::TestWithParam<EffectCase> {
 protected:
  void TearDown() override { UseScans(ScanWay::Widest); }
};

TEST_P(ConsoleLinesSameEffect, AsEachLineMovedToAndPrinted) {
  UseScans(GetParam().way);
  ExpectSameEffectIn(Setups()[GetParam().setup]);
}

std::vector<EffectCase> EffectCases() {
  std::vector<EffectCase> cases;
  for (const ScanWay way : kaldo_test::kScanWays)
    for (std::size_t setup = 0; setup < Setups().size(); ++setup) cases.push_back({way, setup});
  return cases;
}

std::string EffectCaseText(const EffectCase& c) {
  return std::string(Setups()[c.setup].name) + ", " + kaldo_test::ScanWayName(c.way);
}
void PrintTo(const EffectCase& c, std::ostream* out) { *out << EffectCaseText(c); }

// The text with a "_" for each run of other bytes than letters and digits.
std::string EffectCaseName(const testing::TestParamInfo<EffectCase>& info) {
  std::string name;
  for (const char c : EffectCaseText(info.param)) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Setups, ConsoleLinesSameEffect, testing::ValuesIn(EffectCases()), EffectCaseName);

TEST(ConsoleLines, NoLinesPrintNothing) {
  for (const bool outputIsConsole : {false, true}) {
    SCOPED_TRACE(outputIsConsole ? "display" : "stream");
    OpenConsoleForTest(80, 25, outputIsConsole, false);
    ShowCursor(CursorShape::Overwrite);
    MoveCursor(3, 5);
    PrintText("text", false);
    TakeStreamBytes();
    TakeDisplayBytes();
    const std::string cells = Cells(80, 25);
    const Cursor cursor = Here();
    PrintLinesAt(7, 1, "");
    // Without a line there is no cursor move either, so no row is refused.
    PrintLinesAt(0, 1, "");
    PrintLinesAt(26, 1, "");
    EXPECT_EQ(TakeStreamBytes(), "");
    EXPECT_EQ(TakeDisplayBytes(), "");
    EXPECT_EQ(Cells(80, 25), cells);
    EXPECT_EQ(Here(), cursor);
  }
}

// A position MoveCursor refuses is PrintLinesAt's failure as well, at the
// place of its call, with nothing printed.
TEST(ConsoleLines, RefusedPositionFails) {
  struct Case {
    bool outputIsConsole;
    bool keyLine;
    int row, column;
  };
  const Case cases[] = {
      {false, false, 0, 1},  {true, false, 0, 1},  {false, false, 26, 1}, {true, false, 26, 1},
      {true, true, 25, 1},   {false, true, 25, 1}, {true, false, 7, 0},   {true, false, 7, 81},
      {false, false, 7, 81}, {true, false, -1, 1}, {true, false, 256, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.outputIsConsole ? "display" : "stream") << " at " << c.row << ","
                                    << c.column << (c.keyLine ? " with key line" : ""));
    OpenConsoleForTest(80, 25, c.outputIsConsole, false);
    if (c.keyLine) ToggleKeyLine();
    TakeStreamBytes();
    const Cursor before = Here();
    const Site here = Site::current(); const Failure refused = PrintLinesAt(c.row, c.column, Counts(1, 3));
    EXPECT_EQ(refused.number, 5);
    EXPECT_EQ(refused.site.line(), here.line());
    EXPECT_STREQ(refused.site.file_name(), here.file_name());
    EXPECT_EQ(Here(), before);
    EXPECT_EQ(TakeStreamBytes(), "");
  }
}

}  // namespace
}  // namespace kaldo
