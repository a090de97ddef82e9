#include "convert/table_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kaldo {
namespace {

// Every byte value may stand in a table file, CR, LF, NUL and 1Ah too.
std::string FileBytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((i * 37 + 10) % 256));
  return bytes;
}

TEST(TableFile, TableIsTheSentinelAndTheFirst76Bytes) {
  const std::string exact = FileBytes(76);
  const std::string table = TableFromFile(exact);
  EXPECT_EQ(table, std::string("?").append(exact));
  EXPECT_EQ(table.size(), kTableLength);
  EXPECT_EQ(TableFromFile(exact + FileBytes(924)), table);  // bytes after the 76th are never read
  EXPECT_EQ(TableFromFile(std::string("\r\n\0\x1A", 4).append(72, '?')),
            std::string("?\r\n\0\x1A", 5).append(72, '?'));
}

TEST(TableFile, FewerBytesMakeNoTable) {
  EXPECT_EQ(TableFromFile(""), "");
  EXPECT_EQ(TableFromFile(FileBytes(75)), "");
}

}  // namespace
}  // namespace kaldo
