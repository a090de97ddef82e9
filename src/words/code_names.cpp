/*
 * Flattens the name slots of the code rows into one table at compile time and searches it from the
 * front, so the first match wins. The lookup and both guess tests share one comparison.
 */
#include "words/code_names.h"

#include <array>

#include "base/ascii.h"

namespace kaldo {
namespace {

// Counted beforehand because the array type needs a constant size. The fill below must skip empty
// slots by the same test, or the size and the entries no longer agree.
constexpr std::size_t kNameCount = [] {
  std::size_t count = 0;
  for (const CodeRow& row : kCodeRows) {
    for (const auto& name : row.names) count += name.size > 0;
  }
  return count;
}();

// The names of the rows, in their order.
constexpr std::array<CodeName, kNameCount> kCodeNames = [] {
  std::array<CodeName, kNameCount> names{};
  std::size_t i = 0;
  for (const CodeRow& row : kCodeRows) {
    for (const auto& name : row.names) {
      if (name.size > 0) names[i++] = {name, row.number};
    }
  }
  return names;
}();

// Whether the field, outer blanks removed, is the name in any case.
bool IsName(std::string_view field, std::string_view name) {
  return UpperCased(WithoutOuterBlanks(field)) == UpperCased(name);
}

}  // namespace

std::span<const CodeName> AllCodeNames() { return kCodeNames; }

std::optional<CodeNumber> CodeOfName(std::string_view field) {
  for (const CodeName& known : kCodeNames)
    if (IsName(field, known.name)) return known.code;
  return std::nullopt;
}

bool NamesTheGuess(std::string_view field) { return IsName(field, "?") || IsName(field, "auto"); }

bool NamesTheLineGuess(std::string_view field) { return IsName(field, "??") || IsName(field, "auto-lines"); }

}  // namespace kaldo
