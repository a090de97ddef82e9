#include "ui/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/signals.h"
#include "ui/console.h"
#include "ui/key_decoder.h"
#include "ui/keyboard_testing.h"
#include "ui/line_editor.h"

namespace kaldo {
namespace {

std::string gTyped;       // bytes read from the terminal, not yet taken as keys
bool gInputGone = false;  // the terminal hung up: no key will come any more

// Waits up to timeoutMs (-1: without limit) for bytes from the terminal and
// adds them to gTyped. False on a timeout, once the terminal is gone, and at
// an ending signal, which the callers hand up at once.
bool ReadTerminal(int timeoutMs) {
  if (gInputGone) return false;
  for (;;) {
    if (EndingSignalPending()) return false;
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
    if (EndingSignalPending()) return false;  // a hang-up ends the run by its signal, not as lost input
    gInputGone = true;
    return false;
  }
}

bool TerminalKeyWaiting() { return !gTyped.empty() || ReadTerminal(0); }

// The next key from the terminal, waiting for it.
Key ReadTerminalKey() {
  while (gTyped.empty())
    if (!ReadTerminal(-1)) return {Key::End, 0};  // waiting without limit fails only when gone or signalled
  DecodedKey decoded = DecodeKey(gTyped, gInputGone);
  while (decoded.length == 0) {
    const bool more = ReadTerminal(50);
    if (!more && gPendingSignal != 0) return {Key::End, 0};
    decoded = DecodeKey(gTyped, !more);
  }
  gTyped.erase(0, decoded.length);
  return decoded.key;
}

// One byte of redirected standard input as a key; the end also at an ending
// signal. Before it waits (a pipe with nothing in it), what has been printed
// is shown and sent.
Key ReadStreamKey() {
  pollfd input{0, POLLIN, 0};
  if (poll(&input, 1, 0) == 0) FlushConsole();
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(0, &byte, 1);
    if (n == 1) return {Key::Byte, byte};
    if (n == 0 || errno != EINTR || EndingSignalPending()) return {Key::End, 0};
  }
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
// the editor waits for a key. At an ending signal nothing more is done.
Key ReadEditorKey(const LineEditor& e) {
  if (!InputIsConsole()) return ReadStreamLineKey();
  ShowCursor(e.insertMode ? CursorShape::Insert : CursorShape::Overwrite);
  if (!TerminalKeyWaiting()) {
    if (gPendingSignal != 0) return {Key::End, 0};
    FlushConsole();
  }
  const Key key = ReadTerminalKey();
  if (key.kind == Key::End && gPendingSignal != 0) return key;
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

TypedLine ReadLineFromKeyboard(const Site& site) {
  const bool toStream = !OutputIsConsole();
  SetEchoState(EchoState::Typing);
  LineEditor editor = StartEditor(ScreenWidth(), CursorColumn());
  CarryOut(editor);
  for (;;) {
    if (InputIsConsole() && !TerminalKeyWaiting()) {
      if (gPendingSignal != 0) return {TypedLine::Outcome::Signalled, {}, {}};
      ApplyGroup(editor);
      CarryOut(editor);
    }
    const Key key = ReadEditorKey(editor);
    if (key.kind == Key::End) {
      if (gPendingSignal != 0) return {TypedLine::Outcome::Signalled, {}, {}};
      MoveToEndUnechoed(editor, toStream);
      return {TypedLine::Outcome::Failed, {}, {62, site}};
    }
    const EditResult result = HandleKey(editor, key);
    CarryOut(editor);
    if (result == EditResult::Interrupt) {
      MoveToEndUnechoed(editor, toStream);
      return {TypedLine::Outcome::Break, {}, {}};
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
  return {TypedLine::Outcome::Accepted, std::move(editor.line), {}};
}

std::optional<std::string> PollKey() {
  if (!InputIsConsole()) {
    const Key key = ReadStreamKey();
    if (key.kind == Key::End) return std::nullopt;
    return std::string(1, static_cast<char>(key.code));
  }
  while (TerminalKeyWaiting()) {
    const Key key = ReadTerminalKey();
    if (key.kind == Key::End) return std::nullopt;
    if (key.kind == Key::Byte) return std::string(1, static_cast<char>(key.code));
    if (key.kind == Key::Scan && ClassifyKey(key) != KeyAction::Skipped)
      return std::string{'\0', static_cast<char>(key.code)};
  }
  if (gInputGone || gPendingSignal != 0) return std::nullopt;
  return std::string();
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
