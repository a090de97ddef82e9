// Decoding the terminal's bytes into keys, and what each key does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/key_decoder.h"

namespace {

using kaldo::DecodeKey;
using kaldo::Key;
using kaldo::KeyAction;

// One row for both decoding tests: the input and the key expected at its front. The input may hold
// more than that key, as "ab" does, where only 'a' is due.
struct DecodeCase {
  std::string bytes;
  Key::Kind kind;
  // For Key::Byte the value after mapping, so 0x7f is expected as 8; for Key::Scan a scan code.
  // Scan code 0 marks a sequence that is taken from the input but stands for no key, and
  // ClassifyKey answers Skipped for it.
  unsigned code;
  // Bytes the key uses up from the front of the input. The caller erases this many and decodes the
  // rest, so a wrong length would spoil the keys after it even if this key were right.
  std::size_t length;
};

std::string Describe(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, 0xd0 would be -48 without this cast and would appear in the trace as a
    // negative number.
    const auto b = static_cast<unsigned char>(c);
    text += b >= 32 && b < 127 ? std::string(1, c) : "\\x" + std::to_string(b);
  }
  return text;
}

TEST(KeyDecoder, CompleteSequences) {
  // Literals such as "\x1b" "a" are split because a hex escape takes in all hex digits that
  // follow. The NUL row uses the count constructor, since a plain literal would end at the zero
  // and give an empty string. The row with 60 digits has 63 bytes, of which 32 are taken as one
  // ignored sequence. The row with eleven nines is still Ctrl-Right, 2 + 11 + 3 = 16 bytes long,
  // so an overlong number must not upset the parameter after it.
  const std::vector<DecodeCase> cases = {
      {"a", Key::Byte, 'a', 1},
      {"ab", Key::Byte, 'a', 1},
      {"\r", Key::Byte, 13, 1},
      {"\x7f", Key::Byte, 8, 1},      // Backspace
      {"\x08", Key::Byte, 8, 1},
      {std::string(1, '\0'), Key::Scan, 3, 1},  // Ctrl-2
      {"\xd0\x90", Key::Byte, 0xd0, 1},         // UTF-8: one byte at a time
      {"\x1b[A", Key::Scan, 72, 3},
      {"\x1b[B", Key::Scan, 80, 3},
      {"\x1b[C", Key::Scan, 77, 3},
      {"\x1b[D", Key::Scan, 75, 3},
      {"\x1bOA", Key::Scan, 72, 3},
      {"\x1b[H", Key::Scan, 71, 3},
      {"\x1b[F", Key::Scan, 79, 3},
      {"\x1bOH", Key::Scan, 71, 3},
      {"\x1bOF", Key::Scan, 79, 3},
      {"\x1b[1~", Key::Scan, 71, 4},
      {"\x1b[4~", Key::Scan, 79, 4},
      {"\x1b[2~", Key::Scan, 82, 4},
      {"\x1b[3~", Key::Scan, 83, 4},
      {"\x1b[5~", Key::Scan, 73, 4},
      {"\x1b[6~", Key::Scan, 81, 4},
      {"\x1b[1;5C", Key::Scan, 116, 6},
      {"\x1b[1;5D", Key::Scan, 115, 6},
      {"\x1b[1;5H", Key::Scan, 119, 6},
      {"\x1b[1;5F", Key::Scan, 117, 6},
      {"\x1b[5;5~", Key::Scan, 132, 6},
      {"\x1b[6;5~", Key::Scan, 118, 6},
      {"\x1b[1;2D", Key::Scan, 75, 6},  // Shift-Left is Left
      {"\x1b[1;6C", Key::Scan, 116, 6},  // Ctrl-Shift-Right is Ctrl-Right
      {"\x1b[1;3A", Key::Scan, 0, 6},   // Alt-Up: ignored
      {"\x1b[1;5A", Key::Scan, 0, 6},   // Ctrl-Up: ignored
      {"\x1bOP", Key::Scan, 59, 3},
      {"\x1bOS", Key::Scan, 62, 3},
      {"\x1b[11~", Key::Scan, 59, 5},
      {"\x1b[15~", Key::Scan, 63, 5},
      {"\x1b[17~", Key::Scan, 64, 5},
      {"\x1b[21~", Key::Scan, 68, 5},
      {"\x1b[23~", Key::Scan, 133, 5},
      {"\x1b[24~", Key::Scan, 134, 5},
      {"\x1b[1;2P", Key::Scan, 84, 6},    // Shift-F1
      {"\x1b[15;5~", Key::Scan, 98, 7},   // Ctrl-F5
      {"\x1b[24;3~", Key::Scan, 140, 7},  // Alt-F12
      {"\x1b[24;2~", Key::Scan, 136, 7},  // Shift-F12
      {"\x1b[Z", Key::Scan, 15, 3},       // Shift-Tab
      {"\x1b" "a", Key::Scan, 30, 2},     // Alt-A
      {"\x1bQ", Key::Scan, 16, 2},
      {"\x1bm", Key::Scan, 50, 2},
      {"\x1b" "1", Key::Scan, 120, 2},
      {"\x1b" "0", Key::Scan, 129, 2},
      {"\x1b-", Key::Scan, 130, 2},
      {"\x1b=", Key::Scan, 131, 2},
      {"\x1b.", Key::Scan, 0, 2},         // Alt with another key: ignored
      {"\x1b[Aabc", Key::Scan, 72, 3},
      {"\x1b\x1b[A", Key::Byte, 27, 1},   // Esc, then the sequence
      {"\x1b\r", Key::Byte, 27, 1},
      {"\x1b[200~", Key::Scan, 0, 6},     // start of a paste: ignored
      {"\x1b[?1;2c", Key::Scan, 0, 7},    // a private answer: ignored
      {"\x1b[<0;1;1M", Key::Scan, 0, 9},
      {"\x1b[99~", Key::Scan, 0, 5},
      {"\x1b[1\r", Key::Scan, 0, 3},      // broken off: the CR is the next key
      {"\x1b[" + std::string(60, '1') + "~", Key::Scan, 0, 32},
      {"\x1b[99999999999;5C", Key::Scan, 116, 16},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(Describe(c.bytes));
    // With false more bytes may still come, so these rows also show that the decoder does not wait
    // once the key is settled.
    const kaldo::DecodedKey d = DecodeKey(c.bytes, false);
    EXPECT_EQ(d.key.kind, c.kind);
    EXPECT_EQ(d.key.code, c.code);
    EXPECT_EQ(d.length, c.length);
  }
}

// A sequence that may go on waits for more bytes; when nothing more comes in
// time it is decoded from what is there.
TEST(KeyDecoder, IncompleteSequences) {
  // Each input is the start of a longer sequence: "\x1bO" becomes Up if 'A' follows, and is Alt-O
  // (24) if nothing does. The expected lengths cover the whole input, so the digits of a broken
  // sequence never turn up as typed text.
  const std::vector<DecodeCase> cases = {
      {"\x1b", Key::Byte, 27, 1},       // a lone Esc
      {"\x1b[", Key::Scan, 0, 2},       // Alt-[: ignored
      {"\x1bO", Key::Scan, 24, 2},      // Alt-O
      {"\x1b[1;5", Key::Scan, 0, 5},    // input ended inside the sequence
      {"\x1bO5", Key::Scan, 0, 3},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(Describe(c.bytes));
    // Length 0 asks the caller to keep the bytes and try again with more; the key is not looked at
    // in that case.
    EXPECT_EQ(DecodeKey(c.bytes, false).length, 0u);
    // With true the same bytes must give a length above 0, or a loop that erases what was decoded
    // would never get to the end.
    const kaldo::DecodedKey d = DecodeKey(c.bytes, true);
    EXPECT_EQ(d.key.kind, c.kind);
    EXPECT_EQ(d.key.code, c.code);
    EXPECT_EQ(d.length, c.length);
  }
}

// Byte and scan numbers are separate sets: byte 3 is Interrupt while scan 3 is Refused. Keys are
// built directly here, so byte 127 can be tested as Ordinary although DecodeKey turns it into 8.
TEST(KeyClassification, BytesAndScanCodes) {
  struct Case {
    Key key;
    KeyAction action;
  };
  // The cast cuts the number to one byte, so a row must stay within 0 to 255; 256 would silently
  // test 0.
  auto byte = [](unsigned b) { return Key{Key::Byte, static_cast<unsigned char>(b)}; };
  auto scan = [](unsigned s) { return Key{Key::Scan, static_cast<unsigned char>(s)}; };
  // A sample, not the full range: bytes 16 and 23 to 25, for instance, have no row. Refused,
  // NoEffect, Inert and Skipped must stay distinct because the line editor treats them
  // differently: a refused key rings, byte 10 ends insert mode, F1 keeps it, and a skipped key
  // changes nothing. Scan codes 140 and 141 mark the step from Refused to Skipped.
  const std::vector<Case> cases = {
      {byte(0), KeyAction::Ordinary},       {byte(1), KeyAction::Ordinary},
      {byte(2), KeyAction::WordLeft},       {byte(3), KeyAction::Interrupt},
      {byte(4), KeyAction::Ordinary},       {byte(5), KeyAction::EraseToEnd},
      {byte(6), KeyAction::WordRight},      {byte(7), KeyAction::Refused},
      {byte(8), KeyAction::DeleteLeft},     {byte(9), KeyAction::Tab},
      {byte(10), KeyAction::NoEffect},      {byte(11), KeyAction::StartOfLine},
      {byte(12), KeyAction::Refused},       {byte(13), KeyAction::Accept},
      {byte(14), KeyAction::EndOfLine},     {byte(15), KeyAction::Ordinary},
      {byte(17), KeyAction::Ordinary},      {byte(18), KeyAction::ToggleInsert},
      {byte(19), KeyAction::Ordinary},      {byte(20), KeyAction::ToggleKeyLine},
      {byte(21), KeyAction::EraseLine},     {byte(22), KeyAction::Ordinary},
      {byte(26), KeyAction::Ordinary},      {byte(27), KeyAction::EraseLine},
      {byte(28), KeyAction::Right},         {byte(29), KeyAction::Left},
      {byte(30), KeyAction::Refused},       {byte(31), KeyAction::Refused},
      {byte(32), KeyAction::Ordinary},      {byte(127), KeyAction::Ordinary},
      {byte(255), KeyAction::Ordinary},
      {scan(75), KeyAction::Left},          {scan(77), KeyAction::Right},
      {scan(71), KeyAction::StartOfLine},   {scan(79), KeyAction::EndOfLine},
      {scan(115), KeyAction::WordLeft},     {scan(116), KeyAction::WordRight},
      {scan(117), KeyAction::EraseToEnd},   {scan(82), KeyAction::ToggleInsert},
      {scan(83), KeyAction::Delete},        {scan(59), KeyAction::Inert},
      {scan(68), KeyAction::Inert},         {scan(133), KeyAction::Inert},
      {scan(134), KeyAction::Inert},        {scan(72), KeyAction::Refused},
      {scan(80), KeyAction::Refused},       {scan(73), KeyAction::Refused},
      {scan(81), KeyAction::Refused},       {scan(119), KeyAction::Refused},
      {scan(132), KeyAction::Refused},      {scan(118), KeyAction::Refused},
      {scan(15), KeyAction::Refused},       {scan(114), KeyAction::Refused},
      {scan(3), KeyAction::Refused},        {scan(16), KeyAction::Refused},
      {scan(50), KeyAction::Refused},       {scan(120), KeyAction::Refused},
      {scan(131), KeyAction::Refused},      {scan(84), KeyAction::Refused},
      {scan(113), KeyAction::Refused},      {scan(135), KeyAction::Refused},
      {scan(140), KeyAction::Refused},      {scan(0), KeyAction::Skipped},
      {scan(26), KeyAction::Skipped},       {scan(141), KeyAction::Skipped},
  };
  for (const Case& c : cases) {
    // The parentheses matter: without them + would join the number to "scan " alone, and byte rows
    // would be traced without it.
    SCOPED_TRACE((c.key.kind == Key::Byte ? "byte " : "scan ") + std::to_string(c.key.code));
    EXPECT_EQ(kaldo::ClassifyKey(c.key), c.action);
  }
}

}  // namespace
