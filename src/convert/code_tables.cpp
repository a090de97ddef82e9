// The built-in codes, their labels and the valid code numbers, from the rows
// of the codes.
#include "convert/code_tables.h"

#include <array>

namespace kaldo {

namespace {

constexpr std::size_t kBuiltInCount = [] {
  std::size_t count = 0;
  for (const CodeRow& row : kCodeRows) count += row.form == CodeForm::kBuiltIn;
  return count;
}();

constexpr std::array<CodeNumber, kBuiltInCount> kBuiltInCodes = [] {
  std::array<CodeNumber, kBuiltInCount> codes{};
  std::size_t i = 0;
  for (const CodeRow& row : kCodeRows) {
    if (row.form == CodeForm::kBuiltIn) codes[i++] = row.number;
  }
  return codes;
}();

}  // namespace

std::span<const CodeNumber> BuiltInCodes() { return kBuiltInCodes; }

std::string_view LabelFor(CodeNumber code) {
  for (const CodeRow& row : kCodeRows) {
    if (row.number == code) return row.label;
  }
  return {};
}

bool IsValidSource(CodeNumber code) { return IsCode(code) && FormOf(code) != CodeForm::kLatin; }

bool IsValidDestination(CodeNumber code) { return IsCode(code); }

}  // namespace kaldo
