/*
 * Finds the code for a name typed in a code field by going through one small table from the top,
 * with the field's outer blanks removed and both sides in upper case, so " Cp866 " gives 1. The
 * words that ask for a guess are matched apart from the table.
 */
#include "words/code_names.h"

#include <array>

#include "base/ascii.h"

namespace kaldo {
namespace {

constexpr std::array kCodeNames{
    CodeName{"cp866", 1},          CodeName{"ibm866", 1},       CodeName{"mik", 4},
    CodeName{"iso-8859-5", 6},     CodeName{"iso8859-5", 6},    CodeName{"koi7", 7},
    CodeName{"koi-7", 7},          CodeName{"koi8", 8},         CodeName{"koi8-r", 8},
    CodeName{"cp1251", 1251},      CodeName{"windows-1251", 1251}, CodeName{"utf-8", kUtf8Code},
    CodeName{"utf8", kUtf8Code},
};

// Whether the field, outer blanks removed, is the name in any case.
bool IsName(std::string_view field, std::string_view name) {
  return UpperCased(WithoutOuterBlanks(field)) == UpperCased(name);
}

}  // namespace

// The span points into the constant table, so it stays valid for the whole run.
std::span<const CodeName> AllCodeNames() { return kCodeNames; }

std::optional<CodeNumber> CodeOfName(std::string_view field) {
  for (const CodeName& known : kCodeNames)
    if (IsName(field, known.name)) return known.code;
  return std::nullopt;
}

bool NamesTheGuess(std::string_view field) { return IsName(field, "?") || IsName(field, "auto"); }

}  // namespace kaldo
