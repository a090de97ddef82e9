// The channel operations on numbered channels, for tests that open several
// channels by number: each number names a channel made at its first open,
// and every failure ends the run with its report at the caller's place, as
// the program's own flow ends it. The end of the program closes them all.
#pragma once

#include <span>
#include <string_view>

#include "app/run_channels.h"
#include "base/errors.h"
#include "io/file_channels.h"

namespace kaldo {

// The channel of the number (1 to 255); 52 for another or one never opened.
FileChannel& NumberedChannel(int channel, const Site& site = Site::current());

void OpenForReading(std::string_view name, int channel, const Site& site = Site::current());
void OpenForWriting(std::string_view name, int channel, const Site& site = Site::current());
void OpenStandardInput(int channel, const Site& site = Site::current());
void OpenStandardOutput(int channel, const Site& site = Site::current());
// Nothing for a number that is not open.
void CloseChannel(int channel, const Site& site = Site::current());

bool AtEnd(int channel, const Site& site = Site::current());
std::string_view ReadLine(int channel, const Site& site = Site::current());
PlainLines ReadPlainLines(int channel, const Site& site = Site::current());
unsigned char ReadByte(int channel, const Site& site = Site::current());
void AllowLinesUpTo(int channel, std::size_t longest, const Site& site = Site::current());
std::string_view ReadAheadBytes(int channel, std::size_t limit, const Site& site = Site::current());
void ReadLinesBy(int channel, LineRule rule, const Site& site = Site::current());
void SkipByteOrderMark(int channel, const Site& site = Site::current());
void ReadAsUtf16(int channel, const Site& site = Site::current());

// A writing channel is fed by channel 1 where that is open for reading when
// the line rule is set, as the program's destination is fed by its source.
void WriteLine(int channel, std::string_view text, const Site& site = Site::current());
void WriteLines(int channel, std::string_view lines, const Site& site = Site::current());
void WriteLinesBy(int channel, LineRule rule, const Site& site = Site::current());
void EndLinesAsUtf16(int channel, const Site& site = Site::current());
std::size_t WriteRoom(int channel, const Site& site = Site::current());
std::span<char> BlockSpace(int channel, const Site& site = Site::current());
void FillBlockSpace(int channel, std::size_t size, const Site& site = Site::current());

}  // namespace kaldo
