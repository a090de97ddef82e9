// The named devices ("KYBD:", "SCRN:", "CONS:", "COM1:" ...) and what a file
// or a device does when it is read or written.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/inline_text.h"

namespace kaldo {

// How a channel's lines are read.
enum class Input : std::uint8_t {
  kNone,      // not at all: opening it for reading is error 54
  kFile,      // a CR takes the LF after it, plain lines go in runs, the end can be asked for
  kDevice,    // a line ends at its CR
  kKeyboard,  // standard input a byte at a time, lines as a device's; asking for the end is error 5
};

// Where a channel's lines go.
enum class Output : std::uint8_t {
  kNone,     // nowhere: opening it for writing is error 54
  kHandle,   // out through the channel's handle
  kScreen,   // onto the screen, each byte as PutByte puts it
  kConsole,  // straight to the console, bytes FFh left out
};

// What a file or a named device is and does: each line written is followed
// by its line end.
// The texts are held in the struct, so that the table of devices is
// read-only data with no pointers.
struct Device {
  InlineText<4> name;   // the four characters before the colon; none for a file
  InlineText<11> path;  // the device file, ended by a NUL; none for a file and for the program's own devices
  bool present;         // else opening it is error 68
  Input input;
  Output output;
  InlineText<2> lineEnd;
};

inline constexpr Device kFile{"", "", true, Input::kFile, Output::kHandle, "\r\n"};

// The named device of a name like "COM1:" (any case, anything after the
// colon); none for any other name.
const Device* FindNamedDevice(std::string_view name);

}  // namespace kaldo
