/*
 * Shifts the file's bytes up one position behind "?"; too short input gives an empty string.
 */
#include "convert/table_file.h"

namespace kaldo {

std::string TableFromFile(std::string_view bytes) {
  if (bytes.size() < kTableFileLength) return {};
  std::string table(kTableLength, '?');
  bytes.copy(table.data() + 1, kTableFileLength);
  return table;
}

}  // namespace kaldo
