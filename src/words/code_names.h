// Code names: the names everyone knows for the built-in codes, in a code
// field in place of the number.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/inline_text.h"
#include "convert/code_tables.h"

namespace kaldo {

struct CodeName {
  InlineText<12> name;  // lower case
  CodeNumber code;
};

// Every code name, those of one code next to each other, the codes in the
// order of their rows (that of the syntax screen).
std::span<const CodeName> AllCodeNames();

// The code of a field that is, in any case and with outer blanks removed,
// one of the names; none for any other field.
std::optional<CodeNumber> CodeOfName(std::string_view field);

// Whether a source code field asks for the code to be told from the source:
// "?" or "auto" in any case, outer blanks removed.
bool NamesTheGuess(std::string_view field);

// Whether a source code field asks for the code of each line to be told:
// "??" or "auto-lines" in any case, outer blanks removed.
bool NamesTheLineGuess(std::string_view field);

}  // namespace kaldo
