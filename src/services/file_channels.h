// Numbered text file channels: 1 source, 2 destination, 3 table file.
// Files move through 512-byte buffers; every failure is fatal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/fatal.h"

namespace kaldo {

inline constexpr std::size_t kMaxLineLength = 32766;

void OpenForReading(std::string_view name, int channel, const Site& site = Site::current());
void OpenForWriting(std::string_view name, int channel, const Site& site = Site::current());

// True when nothing more can be read from the reading channel.
bool AtEnd(int channel, const Site& site = Site::current());

// The next line without its terminator. The view stays valid until the next
// read on the same channel.
std::string_view ReadLine(int channel, const Site& site = Site::current());

// The next byte, untranslated.
unsigned char ReadByte(int channel, const Site& site = Site::current());

// The text, then CR LF (CR alone on a serial port).
void WriteLine(int channel, std::string_view text, const Site& site = Site::current());

void CloseChannel(int channel, const Site& site = Site::current());
void CloseAll(const Site& site = Site::current());

}  // namespace kaldo
