// A cursor place in tests: row and column, comparable and printable.
#pragma once

#include <ostream>

namespace kaldo {

struct Cursor {
  int row, column;
  bool operator==(const Cursor&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Cursor& c) { return out << c.row << "," << c.column; }

}  // namespace kaldo
