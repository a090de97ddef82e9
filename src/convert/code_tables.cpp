// Placeholder until the tables are written.
#include "convert/code_tables.h"

namespace kaldo {
std::string_view TableFor(CodeNumber) { return {}; }
bool IsValidSource(CodeNumber) { return false; }
bool IsValidDestination(CodeNumber) { return false; }
}  // namespace kaldo
