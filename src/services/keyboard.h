// Keyboard input: the line editor behind ReadLineFromKeyboard, and PollKey.
#pragma once

#include <string>

#include "services/fatal.h"

namespace kaldo {

// A line typed and ended with Enter, at most 255 bytes, without the Enter.
std::string ReadLineFromKeyboard(const Site& site = Site::current());

// A waiting key as 0, 1 or 2 bytes, without waiting and without echo.
std::string PollKey();

// For the key prompt of the end sequence (terminal input only).
void DiscardTypedKeys();
void WaitForKey();

}  // namespace kaldo
