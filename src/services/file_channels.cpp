// Placeholder until the channels are written.
#include "services/file_channels.h"

namespace kaldo {
void OpenForReading(std::string_view, int, const Site& site) { FatalError(255, site); }
void OpenForWriting(std::string_view, int, const Site& site) { FatalError(255, site); }
bool AtEnd(int, const Site& site) { FatalError(255, site); }
std::string_view ReadLine(int, const Site& site) { FatalError(255, site); }
unsigned char ReadByte(int, const Site& site) { FatalError(255, site); }
void WriteLine(int, std::string_view, const Site& site) { FatalError(255, site); }
void CloseChannel(int, const Site&) {}
void CloseAll(const Site&) {}
}  // namespace kaldo
