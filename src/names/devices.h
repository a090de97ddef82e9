// The named devices ("KYBD:", "SCRN:", "CONS:", "COM1:" ...) and what a file
// or a device does when it is read or written.
#pragma once

#include <cstdint>
#include <string_view>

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
struct Device {
  std::string_view name;  // the four characters before the colon; none for a file
  const char* path;       // the device file; none for a file and for the program's own devices
  bool present;           // else opening it is error 68
  Input input;
  Output output;
  std::string_view lineEnd;
};

inline constexpr Device kFile{"", nullptr, true, Input::kFile, Output::kHandle, "\r\n"};

// The named device of a name like "COM1:" (any case, anything after the
// colon); none for any other name.
const Device* FindNamedDevice(std::string_view name);

}  // namespace kaldo
