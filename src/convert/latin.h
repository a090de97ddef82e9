// Latin phonetic spelling of code 850 text, with final devoicing.
#pragma once

#include <string>
#include <string_view>

namespace kaldo {

// Final devoicing of consonants; the result is never longer than the input.
void DevoiceLine(std::string_view line, std::string& out);

// Every Cyrillic letter of code 850 replaced by its Latin form in code 437.
void SpellLatin(std::string_view line, std::string& out);

// The Latin phonetic spelling of a line already in code 850: devoicing, then
// spelling, through the two buffers; the result is a view of `spelled`.
std::string_view TransliterateLine(std::string_view line, std::string& devoiced, std::string& spelled);

}  // namespace kaldo
