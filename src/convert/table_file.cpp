#include "convert/table_file.h"

namespace kaldo {

std::string TableFromFile(std::string_view bytes) {
  if (bytes.size() < kTableFileLength) return {};
  std::string table = "?";
  table.append(bytes.substr(0, kTableFileLength));
  return table;
}

}  // namespace kaldo
