#include "ui/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/ending.h"
#include "base/retry.h"
#include "base/signals.h"
#include "ui/console.h"

namespace kaldo {

// ---------------------------------------------------------------------------
// Key decoding: the xterm/VT220 sequences of a terminal in raw mode, turned
// into the keys of the PC keyboard.

namespace {

constexpr unsigned char kEsc = 27;
// A sequence longer than this is no key; it is dropped and decoding goes on.
constexpr std::size_t kMaxSequence = 32;

// The scan codes of a key without a byte, alone and with Shift, Ctrl or
// Alt; 0 where that combination is a key the program ignores.
struct ScanCodes {
  unsigned char plain, shift, ctrl, alt;
};

constexpr ScanCodes kNoKey{ScanCode::Ignored, ScanCode::Ignored, ScanCode::Ignored, ScanCode::Ignored};
constexpr ScanCodes kUp{ScanCode::Up, ScanCode::Up, ScanCode::Ignored, ScanCode::Ignored};
constexpr ScanCodes kDown{ScanCode::Down, ScanCode::Down, ScanCode::Ignored, ScanCode::Ignored};
constexpr ScanCodes kLeft{ScanCode::Left, ScanCode::Left, ScanCode::CtrlLeft, ScanCode::Ignored};
constexpr ScanCodes kRight{ScanCode::Right, ScanCode::Right, ScanCode::CtrlRight, ScanCode::Ignored};
constexpr ScanCodes kHome{ScanCode::Home, ScanCode::Home, ScanCode::CtrlHome, ScanCode::Ignored};
constexpr ScanCodes kEnd{ScanCode::End, ScanCode::End, ScanCode::CtrlEnd, ScanCode::Ignored};
constexpr ScanCodes kPgUp{ScanCode::PgUp, ScanCode::PgUp, ScanCode::CtrlPgUp, ScanCode::Ignored};
constexpr ScanCodes kPgDn{ScanCode::PgDn, ScanCode::PgDn, ScanCode::CtrlPgDn, ScanCode::Ignored};
constexpr ScanCodes kIns{ScanCode::Ins, ScanCode::Ins, ScanCode::Ignored, ScanCode::Ignored};
constexpr ScanCodes kDel{ScanCode::Del, ScanCode::Del, ScanCode::Ignored, ScanCode::Ignored};

// F1 to F12.
constexpr ScanCodes FunctionKey(int n) {
  if (n <= 10) {
    const auto i = static_cast<unsigned char>(n - 1);
    return {static_cast<unsigned char>(ScanCode::F1 + i),
            static_cast<unsigned char>(ScanCode::ShiftF1 + i),
            static_cast<unsigned char>(ScanCode::CtrlF1 + i),
            static_cast<unsigned char>(ScanCode::AltF1 + i)};
  }
  const auto i = static_cast<unsigned char>(n - 11);
  return {static_cast<unsigned char>(ScanCode::F11 + i),
          static_cast<unsigned char>(ScanCode::ShiftF11 + i),
          static_cast<unsigned char>(ScanCode::CtrlF11 + i),
          static_cast<unsigned char>(ScanCode::AltF11 + i)};
}

// ESC [ n ~
ScanCodes TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: case 24: return FunctionKey(n - 12);
    default: return kNoKey;
  }
}

// ESC [ X and ESC O X
ScanCodes LetterKey(unsigned char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return kNoKey;
  }
}

// The xterm modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8);
// as on the PC, Alt wins over Ctrl, and Ctrl over Shift.
unsigned char WithModifier(const ScanCodes& codes, int parameter) {
  const int bits = std::max(parameter, 1) - 1;
  if (bits & 2) return codes.alt;
  if (bits & 4) return codes.ctrl;
  if (bits & 1) return codes.shift;
  return codes.plain;
}

// ESC followed by a printable byte: Alt with that key.
unsigned char AltKey(unsigned char byte) {
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr unsigned char kRowStart[] = {ScanCode::AltQ, ScanCode::AltA, ScanCode::AltZ};
  const auto upper = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t at = kRows[r].find(upper);
    if (at != std::string_view::npos) return static_cast<unsigned char>(kRowStart[r] + at);
  }
  if (byte >= '1' && byte <= '9') return static_cast<unsigned char>(ScanCode::Alt1 + (byte - '1'));
  if (byte == '0') return ScanCode::Alt0;
  if (byte == '-') return ScanCode::AltMinus;
  if (byte == '=') return ScanCode::AltEquals;
  return ScanCode::Ignored;
}

constexpr Key ScanKey(unsigned char code) { return {Key::Scan, code}; }

// bytes starts with ESC [ or ESC O.
DecodedKey DecodeSequence(std::string_view bytes, bool complete) {
  int parameters[2] = {0, 0};
  std::size_t index = 0;  // of the parameter being read
  bool privateForm = false;
  std::size_t i = 2;
  for (; i < bytes.size() && i < kMaxSequence; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      if (index < 2) parameters[index] = std::min(parameters[index] * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      ++index;
    } else if (c >= 0x20 && c <= 0x3F) {
      privateForm = true;  // intermediate bytes and private parameters: no key of ours
    } else if (c >= 0x40 && c <= 0x7E) {
      if (privateForm) return {ScanKey(ScanCode::Ignored), i + 1};
      if (c == 'Z') return {ScanKey(ScanCode::ShiftTab), i + 1};
      if (c == '~') return {ScanKey(WithModifier(TildeKey(parameters[0]), parameters[1])), i + 1};
      return {ScanKey(WithModifier(LetterKey(c), index >= 1 ? parameters[1] : 1)), i + 1};
    } else {
      return {ScanKey(ScanCode::Ignored), i};  // a byte that cannot be inside a sequence begins the next key
    }
  }
  if (i == kMaxSequence) return {ScanKey(ScanCode::Ignored), i};
  if (!complete) return {};
  if (bytes.size() == 2) return {ScanKey(AltKey(static_cast<unsigned char>(bytes[1]))), 2};
  return {ScanKey(ScanCode::Ignored), bytes.size()};
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 127) return {{Key::Byte, 8}, 1};  // the Backspace key
  if (first == 0) return {ScanKey(ScanCode::Ctrl2), 1};  // Ctrl-2 (Ctrl-@, Ctrl-Space)
  if (first != kEsc) return {{Key::Byte, first}, 1};
  if (bytes.size() == 1) return complete ? DecodedKey{{Key::Byte, kEsc}, 1} : DecodedKey{};
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second == '[' || second == 'O') return DecodeSequence(bytes, complete);
  if (second >= 0x20 && second <= 0x7E) return {ScanKey(AltKey(second)), 2};
  return {{Key::Byte, kEsc}, 1};
}

KeyAction ClassifyKey(Key key) {
  if (key.kind == Key::Byte) {
    switch (key.code) {
      case 2: return KeyAction::WordLeft;
      case 3: return KeyAction::Interrupt;
      case 5: return KeyAction::EraseToEnd;
      case 6: return KeyAction::WordRight;
      case 7: case 12: case 30: case 31: return KeyAction::Refused;
      case 8: return KeyAction::DeleteLeft;
      case 9: return KeyAction::Tab;
      case 10: return KeyAction::NoEffect;
      case 11: return KeyAction::StartOfLine;
      case 13: return KeyAction::Accept;
      case 14: return KeyAction::EndOfLine;
      case 18: return KeyAction::ToggleInsert;
      case 20: return KeyAction::ToggleKeyLine;
      case 21: case 27: return KeyAction::EraseLine;
      case 28: return KeyAction::Right;
      case 29: return KeyAction::Left;
      default: return KeyAction::Ordinary;
    }
  }
  const unsigned char c = key.code;
  switch (c) {
    case ScanCode::Left: return KeyAction::Left;
    case ScanCode::Right: return KeyAction::Right;
    case ScanCode::Home: return KeyAction::StartOfLine;
    case ScanCode::End: return KeyAction::EndOfLine;
    case ScanCode::CtrlLeft: return KeyAction::WordLeft;
    case ScanCode::CtrlRight: return KeyAction::WordRight;
    case ScanCode::CtrlEnd: return KeyAction::EraseToEnd;
    case ScanCode::Ins: return KeyAction::ToggleInsert;
    case ScanCode::Del: return KeyAction::Delete;
    case ScanCode::F11: case ScanCode::F12: return KeyAction::Inert;
    case ScanCode::Up: case ScanCode::Down: case ScanCode::PgUp: case ScanCode::PgDn:
    case ScanCode::CtrlHome: case ScanCode::CtrlPgUp: case ScanCode::CtrlPgDn:
    case ScanCode::ShiftTab: case ScanCode::CtrlPrtSc: case ScanCode::Ctrl2:
      return KeyAction::Refused;
    default: break;
  }
  if (c >= ScanCode::F1 && c <= ScanCode::F10) return KeyAction::Inert;
  const bool altLetter = (c >= ScanCode::AltQ && c <= ScanCode::AltP) ||
                         (c >= ScanCode::AltA && c <= ScanCode::AltL) ||
                         (c >= ScanCode::AltZ && c <= ScanCode::AltM);
  const bool altDigitOrSign = c >= ScanCode::Alt1 && c <= ScanCode::AltEquals;
  // Shift, Ctrl and Alt with F1 to F10, and with F11 and F12
  const bool modifiedFunctionKey = (c >= ScanCode::ShiftF1 && c <= ScanCode::AltF10) ||
                                   (c >= ScanCode::ShiftF11 && c <= ScanCode::AltF12);
  if (altLetter || altDigitOrSign || modifiedFunctionKey) return KeyAction::Refused;
  return KeyAction::Skipped;
}

// ---------------------------------------------------------------------------
// The line editor.

namespace {

void Put(LineEditor& e, unsigned char byte) {
  e.ops.push_back({EditorOp::Kind::Put, byte});
  e.column = e.column > e.width ? 2 : e.column + 1;
}

void Left(LineEditor& e) {
  e.ops.push_back({EditorOp::Kind::Left, 0});
  e.column = e.column <= 1 ? e.width : e.column - 1;
}

unsigned char ByteAt(const LineEditor& e, std::size_t index) {
  return index < e.line.size() ? static_cast<unsigned char>(e.line[index]) : ' ';
}

// A cursor left after the last column is put on column 1 of the next row.
void ResolvePendingWrap(LineEditor& e) {
  if (e.column <= e.width) return;
  Put(e, ByteAt(e, e.position));
  Left(e);
}

// The cursor moves from the cell of the edit position to that of target.
void MoveTo(LineEditor& e, std::size_t target) {
  for (; e.position > target; --e.position) Left(e);
  for (; e.position < target; ++e.position) Put(e, ByteAt(e, e.position));
  ResolvePendingWrap(e);
}

// After a change of the line from index from on: the cursor goes back from
// oldPosition to from, the rest of the line is written again, blanks cover
// what it lost, and the cursor goes back to the edit position.
void Redraw(LineEditor& e, std::size_t from, std::size_t oldLength, std::size_t oldPosition) {
  for (std::size_t i = oldPosition; i > from; --i) Left(e);
  for (std::size_t i = from; i < e.line.size(); ++i) Put(e, ByteAt(e, i));
  const std::size_t lost = oldLength > e.line.size() ? oldLength - e.line.size() : 0;
  for (std::size_t i = 0; i < lost; ++i) Put(e, ' ');
  for (std::size_t i = 0; i < lost; ++i) Left(e);
  for (std::size_t i = e.line.size(); i > e.position; --i) Left(e);
  ResolvePendingWrap(e);
}

void AddToGroup(LineEditor& e, unsigned char byte) {
  if (e.group.size() >= kGroupSize) ApplyGroup(e);
  e.group.push_back(static_cast<char>(byte == 0 ? 254 : byte));
}

bool IsWordByte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

std::size_t WordLeftOf(const LineEditor& e) {
  std::size_t p = e.position;
  while (p > 0 && !IsWordByte(ByteAt(e, p - 1))) --p;
  while (p > 0 && IsWordByte(ByteAt(e, p - 1))) --p;
  return p;
}

std::size_t WordRightOf(const LineEditor& e) {
  std::size_t p = e.position;
  while (p < e.line.size() && IsWordByte(ByteAt(e, p))) ++p;
  while (p < e.line.size() && !IsWordByte(ByteAt(e, p))) ++p;
  return p;
}

void RemoveAt(LineEditor& e, std::size_t index) {
  const std::size_t oldLength = e.line.size();
  const std::size_t oldPosition = e.position;
  e.line.erase(index, 1);
  e.position = index;
  Redraw(e, index, oldLength, oldPosition);
}

// The functions that act without turning insert mode off.
void DeleteLeft(LineEditor& e) {
  if (e.position > 0)
    RemoveAt(e, e.position - 1);
  else if (!e.line.empty())
    RemoveAt(e, 0);
}

void Delete(LineEditor& e) {
  if (e.position < e.line.size()) RemoveAt(e, e.position);
}

void Tab(LineEditor& e) {
  e.group.assign(8 - e.position % 8, ' ');
  ApplyGroup(e);
}

}  // namespace

LineEditor StartEditor(int width, int column) {
  LineEditor e;
  e.width = width;
  e.column = column;
  ResolvePendingWrap(e);
  return e;
}

void ApplyGroup(LineEditor& e) {
  if (e.group.empty()) return;
  const std::size_t p = e.position;
  const std::size_t n = e.group.size();
  const std::size_t oldLength = e.line.size();
  const std::size_t newLength = e.insertMode ? oldLength + n : std::max(oldLength, p + n);
  if (newLength > kMaxTypedLength) {
    e.ops.push_back({EditorOp::Kind::Bell, 0});
  } else {
    if (e.insertMode)
      e.line.insert(p, e.group);
    else
      e.line.replace(p, n, e.group);
    e.position = p + n;
    Redraw(e, p, oldLength, p);
  }
  e.group.clear();
}

EditResult HandleKey(LineEditor& e, Key key) {
  const KeyAction action = ClassifyKey(key);
  if (action == KeyAction::Skipped) return EditResult::Continue;
  if (action == KeyAction::Ordinary) {
    AddToGroup(e, key.code);
    return EditResult::Continue;
  }
  ApplyGroup(e);
  switch (action) {
    case KeyAction::DeleteLeft: DeleteLeft(e); return EditResult::Continue;
    case KeyAction::Delete: Delete(e); return EditResult::Continue;
    case KeyAction::Tab: Tab(e); return EditResult::Continue;
    case KeyAction::ToggleInsert: e.insertMode = !e.insertMode; return EditResult::Continue;
    case KeyAction::ToggleKeyLine: e.ops.push_back({EditorOp::Kind::ToggleKeyLine, 0}); return EditResult::Continue;
    case KeyAction::Inert: return EditResult::Continue;
    case KeyAction::Refused: e.ops.push_back({EditorOp::Kind::Bell, 0}); return EditResult::Continue;
    default: break;
  }
  // Every other function turns insert mode off before it acts.
  e.insertMode = false;
  const std::size_t oldLength = e.line.size();
  const std::size_t oldPosition = e.position;
  switch (action) {
    case KeyAction::Accept: return EditResult::Accept;
    case KeyAction::Interrupt: return EditResult::Interrupt;
    case KeyAction::Left:
      if (e.position > 0) MoveTo(e, e.position - 1);
      break;
    case KeyAction::Right:
      if (e.position < e.line.size())
        MoveTo(e, e.position + 1);
      else
        AddToGroup(e, ' ');
      break;
    case KeyAction::WordLeft: MoveTo(e, WordLeftOf(e)); break;
    case KeyAction::WordRight: MoveTo(e, WordRightOf(e)); break;
    case KeyAction::StartOfLine: MoveTo(e, 0); break;
    case KeyAction::EndOfLine: MoveTo(e, e.line.size()); break;
    case KeyAction::EraseToEnd:
      e.line.resize(e.position);
      Redraw(e, e.position, oldLength, oldPosition);
      break;
    case KeyAction::EraseLine:
      e.line.clear();
      e.position = 0;
      Redraw(e, 0, oldLength, oldPosition);
      break;
    default: break;  // NoEffect
  }
  return EditResult::Continue;
}

void MoveToEnd(LineEditor& e, bool toStream) {
  if (!toStream) {
    MoveTo(e, e.line.size());
    return;
  }
  for (; e.position < e.line.size(); ++e.position) Put(e, ByteAt(e, e.position));
}

void AcceptLine(LineEditor& e, bool toStream) {
  if (toStream) {
    MoveToEnd(e, true);
    for (const char c : e.line) Put(e, static_cast<unsigned char>(c));
    return;
  }
  const std::size_t start = e.position;
  MoveTo(e, e.line.size());
  MoveTo(e, start);
}

// ---------------------------------------------------------------------------
// Reading keys: decoded from the terminal, or bytes of redirected input.

namespace {

std::string gTyped;       // bytes read from the terminal, not yet taken as keys
bool gInputGone = false;  // the terminal hung up: no key will come any more

// Waits up to timeoutMs (-1: without limit) for bytes from the terminal and
// adds them to gTyped. False on a timeout and once the terminal is gone.
bool ReadTerminal(int timeoutMs) {
  if (gInputGone) return false;
  for (;;) {
    EndIfSignalled();
    // A drawing the terminal could not take is sent once it takes bytes.
    pollfd ready[2] = {{0, POLLIN, 0}, {DisplayOwedDescriptor(), POLLOUT, 0}};
    const int count = poll(ready, 2, timeoutMs);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) return false;
    if (count > 0 && ready[0].revents == 0) {
      FlushConsole();
      continue;
    }
    if (count > 0) {
      char bytes[256];
      const ssize_t n = read(0, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        gTyped.append(bytes, static_cast<std::size_t>(n));
        return true;
      }
    }
    EndIfSignalled();  // a hang-up ends the run by its signal, not as lost input
    gInputGone = true;
    return false;
  }
}

bool TerminalKeyWaiting() { return !gTyped.empty() || ReadTerminal(0); }

// The next key from the terminal, waiting for it.
Key ReadTerminalKey() {
  while (gTyped.empty())
    if (!ReadTerminal(-1)) return {Key::End, 0};  // waiting without limit fails only when gone
  DecodedKey decoded = DecodeKey(gTyped, gInputGone);
  while (decoded.length == 0) {
    const bool more = ReadTerminal(50);
    decoded = DecodeKey(gTyped, !more);
  }
  gTyped.erase(0, decoded.length);
  return decoded.key;
}

// One byte of redirected standard input as a key. Before it waits (a pipe
// with nothing in it), what has been printed is shown and sent.
Key ReadStreamKey() {
  pollfd input{0, POLLIN, 0};
  if (poll(&input, 1, 0) == 0) FlushConsole();
  unsigned char byte = 0;
  if (RetryInterrupted([&] { return read(0, &byte, 1); }) == 1) return {Key::Byte, byte};
  return {Key::End, 0};
}

void CarryOut(LineEditor& e) {
  for (const EditorOp& op : e.ops) {
    switch (op.kind) {
      case EditorOp::Kind::Put: PutByte(op.byte); break;
      case EditorOp::Kind::Left: CursorLeft(); break;
      case EditorOp::Kind::Bell: Bell(); break;
      case EditorOp::Kind::ToggleKeyLine: ToggleKeyLine(); break;
    }
  }
  e.ops.clear();
}

// Redirected answers may end with LF alone, as Linux text does: an LF that
// does not follow a CR accepts the line as the CR does; one after a CR is
// the rest of that line end.
bool gAfterStreamCR = false;
Key ReadStreamLineKey() {
  Key key = ReadStreamKey();
  const bool lineFeed = key.kind == Key::Byte && key.code == '\n';
  if (lineFeed && !gAfterStreamCR) key.code = '\r';
  gAfterStreamCR = key.kind == Key::Byte && key.code == '\r' && !lineFeed;
  return key;
}

// At the terminal the cursor is shown, in the shape of the mode, only while
// the editor waits for a key.
Key ReadEditorKey(const LineEditor& e) {
  if (!InputIsConsole()) return ReadStreamLineKey();
  ShowCursor(e.insertMode ? CursorShape::Insert : CursorShape::Overwrite);
  if (!TerminalKeyWaiting()) FlushConsole();
  const Key key = ReadTerminalKey();
  HideCursor();
  return key;
}

// Before the program ends during line input: the edit position to the end,
// unechoed, so that what follows stands right after the line.
void MoveToEndUnechoed(LineEditor& e, bool toStream) {
  SetEchoState(EchoState::None);
  MoveToEnd(e, toStream);
  CarryOut(e);
}

}  // namespace

std::string ReadLineFromKeyboard(const Site& site) {
  const bool toStream = !OutputIsConsole();
  SetEchoState(EchoState::Typing);
  LineEditor editor = StartEditor(ScreenWidth(), CursorColumn());
  CarryOut(editor);
  for (;;) {
    if (InputIsConsole() && !TerminalKeyWaiting()) {
      ApplyGroup(editor);
      CarryOut(editor);
    }
    const Key key = ReadEditorKey(editor);
    if (key.kind == Key::End) {
      MoveToEndUnechoed(editor, toStream);
      FatalError(62, site);
    }
    const EditResult result = HandleKey(editor, key);
    CarryOut(editor);
    if (result == EditResult::Interrupt) {
      MoveToEndUnechoed(editor, toStream);
      EndOnBreak();
    }
    if (result == EditResult::Accept) break;
  }
  SetEchoState(EchoState::Accepting);
  AcceptLine(editor, toStream);
  CarryOut(editor);
  SetEchoState(EchoState::None);
  HideCursor();
  LineEnd();
  if (toStream && InputIsConsole()) {
    // The line was typed on the display, so the display gets its line end too;
    // while typing, a line end goes there.
    SetEchoState(EchoState::Typing);
    LineEnd();
    SetEchoState(EchoState::None);
  }
  return editor.line;
}

std::string PollKey() {
  if (!InputIsConsole()) {
    const Key key = ReadStreamKey();
    if (key.kind == Key::End) EndProgram();
    return std::string(1, static_cast<char>(key.code));
  }
  while (TerminalKeyWaiting()) {
    const Key key = ReadTerminalKey();
    if (key.kind == Key::Byte) return std::string(1, static_cast<char>(key.code));
    if (key.kind == Key::Scan && ClassifyKey(key) != KeyAction::Skipped)
      return std::string{'\0', static_cast<char>(key.code)};
  }
  if (gInputGone) EndProgram();
  return {};
}

void DiscardTypedKeys() {
  if (!InputIsConsole()) return;
  gTyped.clear();
  tcflush(0, TCIFLUSH);
}

void WaitForKey() {
  FlushConsole();
  if (InputIsConsole())
    ReadTerminalKey();
  else
    ReadStreamKey();
}

}  // namespace kaldo
