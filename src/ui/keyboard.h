// Keyboard input: keys read from the terminal (decoded by key_decoder) or
// bytes of redirected standard input, and a typed line through the line
// editor.
#pragma once

#include <string>

#include "base/errors.h"

namespace kaldo {

// A line typed and ended with Enter, at most 255 bytes, without the Enter.
std::string ReadLineFromKeyboard(const Site& site = Site::current());

// For the key prompt of the end sequence and the break: forget every key
// typed and not yet read; wait for one key (returns also when the input is gone).
void DiscardTypedKeys();
void WaitForKey();

}  // namespace kaldo
