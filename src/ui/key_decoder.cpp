/*
 * Turns raw terminal bytes into PC keys, and keys into line editor actions. DecodeKey settles
 * single bytes and Alt pairs itself and hands ESC [ and ESC O to DecodeSequence, which collects
 * the numbers up to the final byte. The final byte or first number picks a row of scan codes, and
 * the modifier number picks one code from that row. No state is kept between calls: the caller
 * removes the bytes taken, or calls again with the same bytes and more after them when the length
 * is 0. ClassifyKey then works on the decoded key alone.
 */
#include "ui/key_decoder.h"

#include <algorithm>

namespace kaldo {

namespace {

constexpr unsigned char kEsc = 27;
// A sequence longer than this is no key; it is dropped and decoding goes on.
constexpr std::size_t kMaxSequence = 32;

// The scan codes of a key without a byte, alone and with Shift, Ctrl or
// Alt; 0 where that combination is a key the program ignores.
struct ScanCodes {
  // The order matters, as the rows below are filled by position.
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
  // Two runs are needed because the code of F11 (133) does not follow that of F10 (68). Ctrl-F5 is
  // 94 + 4 = 98, and Alt-F12 is 139 + 1 = 140.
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
  // The numbers skip 16 and 22, so the amount subtracted grows by one after each gap: 15 is F5, 17
  // is F6, 21 is F10 and 23 is F11. A missing number arrives as 0 and is no key.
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
  // A missing or zero parameter counts as 1, no modifier. Parameter 6 gives bits 5, Ctrl with
  // Shift, and so the Ctrl code; 7 gives bits 6, Alt with Ctrl, and so the Alt code. The Meta bit
  // is not looked at.
  const int bits = std::max(parameter, 1) - 1;
  if (bits & 2) return codes.alt;
  if (bits & 4) return codes.ctrl;
  if (bits & 1) return codes.shift;
  return codes.plain;
}

// ESC followed by a printable byte: Alt with that key.
unsigned char AltKey(unsigned char byte) {
  // Scan codes run on from left to right within a keyboard row, so a letter's place in its string
  // is its offset: "d" is at 2 in the middle row, 30 + 2 = 32.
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
  // Both start at 0, which stands for a parameter that was not given.
  int parameters[2] = {0, 0};
  std::size_t index = 0;  // of the parameter being read
  bool privateForm = false;
  std::size_t i = 2;
  for (; i < bytes.size() && i < kMaxSequence; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing the int. Digits of a third or later
      // parameter are read past but not stored.
      if (index < 2) parameters[index] = std::min(parameters[index] * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      ++index;
    } else if (c >= 0x20 && c <= 0x3F) {
      privateForm = true;  // intermediate bytes and private parameters: no key of ours
    } else if (c >= 0x40 && c <= 0x7E) {
      // The whole sequence is still taken, so that its tail is not read as typed characters.
      if (privateForm) return {ScanKey(ScanCode::Ignored), i + 1};
      if (c == 'Z') return {ScanKey(ScanCode::ShiftTab), i + 1};
      if (c == '~') return {ScanKey(WithModifier(TildeKey(parameters[0]), parameters[1])), i + 1};
      // ESC [ 1 ; 5 C has its modifier in the second parameter: C picks the Right row and 5 picks
      // Ctrl, giving CtrlRight.
      return {ScanKey(WithModifier(LetterKey(c), index >= 1 ? parameters[1] : 1)), i + 1};
    } else {
      // The length leaves out this byte, so an ESC that breaks off a sequence can start the next
      // one. It is at least 2 here, so decoding moves on.
      return {ScanKey(ScanCode::Ignored), i};  // a byte that cannot be inside a sequence begins the next key
    }
  }
  // Tested before complete, so an endless sequence is dropped without waiting for more. Bytes
  // after the first 32 are decoded afresh.
  if (i == kMaxSequence) return {ScanKey(ScanCode::Ignored), i};
  if (!complete) return {};
  // With nothing after it, ESC O is Alt-O, code 16 + 8 = 24, while ESC [ becomes an ignored key.
  if (bytes.size() == 2) return {ScanKey(AltKey(static_cast<unsigned char>(bytes[1]))), 2};
  return {ScanKey(ScanCode::Ignored), bytes.size()};
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
  // Reads the first byte unchecked, so the caller must not pass an empty view.
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 127) return {{Key::Byte, 8}, 1};  // the Backspace key
  if (first == 0) return {ScanKey(ScanCode::Ctrl2), 1};  // Ctrl-2 (Ctrl-@, Ctrl-Space)
  if (first != kEsc) return {{Key::Byte, first}, 1};
  // A lone ESC may be the Esc key or the start of a sequence; only complete, set when no more
  // bytes came, decides for the key.
  if (bytes.size() == 1) return complete ? DecodedKey{{Key::Byte, kEsc}, 1} : DecodedKey{};
  const auto second = static_cast<unsigned char>(bytes[1]);
  // Must come before the Alt test, as "[" and "O" are printable too.
  if (second == '[' || second == 'O') return DecodeSequence(bytes, complete);
  if (second >= 0x20 && second <= 0x7E) return {ScanKey(AltKey(second)), 2};
  // Before a control byte or one above 126, ESC is a key by itself. Only it is taken, and the
  // other byte is decoded on the next call.
  return {{Key::Byte, kEsc}, 1};
}

// Bytes and scan codes are separate number spaces, so the kind is tested first: byte 3 is
// Interrupt, but scan code 3 is Ctrl2 and refused.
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
      // Takes in the control bytes not listed above, such as 1 and 4, as well as printable and
      // high bytes.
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
  // The ranges from here on rely on the numeric order of the ScanCode values, so a code added
  // inside one of them takes on its action.
  if (c >= ScanCode::F1 && c <= ScanCode::F10) return KeyAction::Inert;
  const bool altLetter = (c >= ScanCode::AltQ && c <= ScanCode::AltP) ||
                         (c >= ScanCode::AltA && c <= ScanCode::AltL) ||
                         (c >= ScanCode::AltZ && c <= ScanCode::AltM);
  const bool altDigitOrSign = c >= ScanCode::Alt1 && c <= ScanCode::AltEquals;
  // Shift, Ctrl and Alt with F1 to F10, and with F11 and F12
  const bool modifiedFunctionKey = (c >= ScanCode::ShiftF1 && c <= ScanCode::AltF10) ||
                                   (c >= ScanCode::ShiftF11 && c <= ScanCode::AltF12);
  // Shift-F1 to Alt-F10 is one unbroken run, 84 to 113. The second run starts at 135, leaving out
  // plain F11 and F12, which have returned above.
  if (altLetter || altDigitOrSign || modifiedFunctionKey) return KeyAction::Refused;
  // Code 0, the ignored key, ends here; PollKey passes over such keys and goes on looking.
  return KeyAction::Skipped;
}

}  // namespace kaldo
