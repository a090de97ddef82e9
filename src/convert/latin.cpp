// Placeholder until the transliteration is written.
#include "convert/latin.h"

namespace kaldo {
void DevoiceLine(std::string_view line, std::string& out) { out.assign(line); }
void SpellLatin(std::string_view line, std::string& out) { out.assign(line); }
}  // namespace kaldo
