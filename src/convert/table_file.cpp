#include "convert/table_file.h"

#include "services/file_channels.h"

namespace kaldo {

std::string LoadTableFile(std::string_view name, const Site& site) {
  OpenForReading(name, 3, site);
  std::string table = "?";
  for (int i = 0; i < 76; ++i) table.push_back(static_cast<char>(ReadByte(3, site)));
  CloseChannel(3, site);
  return table;
}

}  // namespace kaldo
