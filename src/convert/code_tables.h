// The code tables: for each character code, the byte of each of 77 fixed
// characters (sentinel, 31 capitals, 31 small letters, Ы, two "#", 11 box bytes).
#pragma once

#include <span>
#include <string_view>

#include "convert/code_registry.h"

namespace kaldo {

// The built-in 77-byte table of 1, 4, 6, 7, 8, 850, 852, 1250 or 1251; empty
// for every other number.
constexpr std::string_view TableFor(CodeNumber code) {
  for (const CodeRow& row : kCodeRows) {
    if (row.number == code && row.form == CodeForm::kBuiltIn) return {row.table.data(), row.table.size()};
  }
  return {};
}

// The code numbers that have a built-in table: 1, 4, 6, 7, 8, 850, 852, 1250,
// 1251.
std::span<const CodeNumber> BuiltInCodes();

// The code's name as the syntax screen lists it ("ALTERNATE RUSSIAN", ...;
// "FILENAME" for 0, "UTF-8" for 1208, "CP1251" for 1251); empty for a number
// that names no code.
std::string_view LabelFor(CodeNumber code);

// Sources: 0, 1208, 1200 and the built-in codes; destinations: these and 437.
bool IsValidSource(CodeNumber code);
bool IsValidDestination(CodeNumber code);

}  // namespace kaldo
