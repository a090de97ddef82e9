// The locations of the reports: every source file has its number, and the
// numbers of the files stay as they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/errors_testing.h"

namespace {

using kaldo::SourceFileNumber;

// A file missing from the table would report "0000" as its location.
TEST(SourceFileNumbers, EverySourceFileHasItsOwn) {
  std::map<unsigned, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KALDO_SOURCES)) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string path = entry.path().string();
    const unsigned number = SourceFileNumber(path);
    EXPECT_NE(number, 0u) << path << " has no number";
    if (number == 0) continue;
    const auto [other, added] = files.emplace(number, path);
    EXPECT_TRUE(added) << path << " has the number of " << other->second;
  }
  EXPECT_GE(files.size(), 11u);
}

// New files go at the end of the table: a file never changes its number.
TEST(SourceFileNumbers, KeepTheirNumbers) {
  const std::map<std::string, unsigned> kept = {
      {"src/app/main_flow.cpp", 1},         {"src/app/help_texts.cpp", 2},
      {"src/convert/code_tables.cpp", 3},   {"src/convert/line_conversion.cpp", 4},
      {"src/convert/latin.cpp", 5},         {"src/convert/table_file.cpp", 6},
      {"src/io/file_channels.cpp", 7}, {"src/ui/console.cpp", 8},
      {"src/ui/keyboard.cpp", 9},     {"src/app/program_end.cpp", 10},
      {"src/main.cpp", 11},
  };
  for (const auto& [path, number] : kept) EXPECT_EQ(SourceFileNumber(path), number) << path;
}

}  // namespace
