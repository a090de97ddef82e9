#include "app/main_flow.h"

namespace kaldo {
NumberValue ReadNumberValue(std::string_view) { return {}; }
CodeNumberValue RoundToCodeNumber(double) { return {}; }
void RunProgram(std::string_view) { EndProgram(); }
}  // namespace kaldo
