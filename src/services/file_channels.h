// Numbered text file channels: 1 source, 2 destination, 3 table file.
// Files move through 512-byte buffers; every failure is fatal.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "services/errors.h"

namespace kaldo {

inline constexpr std::size_t kMaxLineLength = 32766;

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no channel takes one of them: the screen stream would go into it.
// Done first of all.
void OpenClosedStandardDescriptors();

void OpenForReading(std::string_view name, int channel, const Site& site = Site::current());
void OpenForWriting(std::string_view name, int channel, const Site& site = Site::current());

// True when nothing more can be read from the reading channel.
bool AtEnd(int channel, const Site& site = Site::current());

// The next line without its terminator. The view stays valid until the next
// read on the same channel.
std::string_view ReadLine(int channel, const Site& site = Site::current());

// The whole lines that follow in a file's buffer, each ended by CR LF and
// holding no LF, NUL or 1Ah, with their line ends: what ReadLine would take
// line by line. When only the start of such a line is left at the end of the
// block, the next block is read in behind it and the lines go on there. None
// when the next line is not such a line.
struct PlainLines {
  std::string_view bytes;
  std::size_t count = 0;
};
PlainLines ReadPlainLines(int channel, const Site& site = Site::current());

// The next byte, untranslated.
unsigned char ReadByte(int channel, const Site& site = Site::current());

// The text, then CR LF (CR alone on a serial port).
void WriteLine(int channel, std::string_view text, const Site& site = Site::current());

// Lines each ended by CR LF, written as WriteLine writes each of them.
void WriteLines(int channel, std::string_view lines, const Site& site = Site::current());

// How many bytes a file takes before its block goes out; 0 for a device,
// whose lines go out one by one.
std::size_t WriteRoom(int channel, const Site& site = Site::current());

// The rest of a file's block, where lines each ended by CR LF and holding no
// other LF may be put in place of writing them with WriteLines; a full block
// goes out first. None for a device. FillBlockSpace tells how many bytes were
// put there.
std::span<char> BlockSpace(int channel, const Site& site = Site::current());
void FillBlockSpace(int channel, std::size_t size, const Site& site = Site::current());

// Closes the channel; a file opened for writing holds the bytes written to
// it from then on (an existing one is cut here if no block went out yet).
void CloseChannel(int channel, const Site& site = Site::current());
// Closes every open channel at the end of the program. A file opened for
// writing of which no block went out yet is closed neither cut nor written,
// so that a run that does not finish leaves it as it was (a new one empty);
// any other is left ending at its last whole line: the held bytes are
// written up to there, and a file that still ends inside a line is cut back.
// A finished run closes its destination with CloseChannel first.
void CloseAll(const Site& site = Site::current());

}  // namespace kaldo
