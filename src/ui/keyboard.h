// Keyboard input: keys read from the terminal (decoded by key_decoder) or
// bytes of redirected standard input, and a typed line through the line
// editor.
#pragma once

#include <string>

#include "base/errors.h"

namespace kaldo {

// A line typed and ended with Enter, or why none came: standard input ended
// (error 62 at site, the edit position moved to the end first), Ctrl-C (the
// edit position moved to the end first), or an ending signal. The caller
// ends the run for each of them.
struct TypedLine {
  enum class Outcome { Accepted, Failed, Break, Signalled };
  Outcome outcome = Outcome::Accepted;
  std::string line;  // at most 255 bytes, without the Enter
  Failure failure;
};
TypedLine ReadLineFromKeyboard(const Site& site = Site::current());

// For the key prompt of the end sequence and the break: forget every key
// typed and not yet read; wait for one key (returns also when the input is
// gone, and at an ending signal).
void DiscardTypedKeys();
void WaitForKey();

}  // namespace kaldo
