// Placeholder until the conversion is written.
#include "convert/line_conversion.h"

namespace kaldo {
LineConverter BuildConverter(CodeNumber, CodeNumber, std::string_view, std::string_view) { return {}; }
std::string_view ConvertLine(LineConverter&, std::string_view line) { return line; }
}  // namespace kaldo
