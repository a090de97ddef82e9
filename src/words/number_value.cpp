#include "words/number_value.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ascii.h"

namespace kaldo {
namespace {

constexpr std::size_t kMaxNumberLength = 255;
constexpr int kSignificantDigits = 18;
constexpr long kExponentLimit = 100000;  // far beyond any double; keeps the sum in range

bool IsDecimalBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Moves past a sign at `at`, if there is one; true for a minus.
bool TakeSign(std::string_view text, std::size_t& at) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  return text[at++] == '-';
}

// A decimal number: sign, digits with one point, exponent E or D; blanks,
// tabs, line feeds and carriage returns inside are ignored.
NumberValue ReadDecimal(std::string_view text) {
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < text.size() && IsDecimalBlank(text[at])) ++at;
  };
  auto next = [&]() -> char { return at < text.size() ? Upper(text[at]) : '\0'; };

  skipBlanks();
  const bool negative = TakeSign(text, at);
  skipBlanks();
  std::uint64_t mantissa = 0;
  int significant = 0;
  long scale = 0;  // power of ten the mantissa is to be multiplied by
  bool digits = false, point = false, exponent = false;
  for (;; skipBlanks()) {
    const char c = next();
    if (IsDigit(c)) {
      digits = true;
      if (significant < kSignificantDigits) {
        if (mantissa != 0 || c != '0') {
          mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
          ++significant;
        }
        if (point) --scale;
      } else if (!point) {
        ++scale;  // a digit beyond the eighteenth only moves the point
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++at;
  }
  long power = 0;
  if (next() == 'E' || next() == 'D') {
    exponent = true;
    ++at;
    skipBlanks();
    const bool negativePower = TakeSign(text, at);
    skipBlanks();
    for (; IsDigit(next()); ++at, skipBlanks())
      power = std::min(power * 10 + (next() - '0'), kExponentLimit);
    if (negativePower) power = -power;
  }

  NumberValue result;
  if (digits && mantissa != 0) {
    const std::string literal = std::to_string(mantissa) + 'e' + std::to_string(scale + power);
    errno = 0;
    const double value = std::strtod(literal.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) return {0, 6};
    result.value = negative ? -value : value;
  }
  const char stop = next();
  const bool whole = digits && !point && !exponent;
  if (stop == '%' && !(whole && result.value >= INT16_MIN && result.value <= INT16_MAX))
    result.error = 13;
  if (stop == '&' && !(whole && result.value >= INT32_MIN && result.value <= INT32_MAX))
    result.error = 13;
  return result;
}

int DigitValue(char c) {
  c = Upper(c);
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "&H" hexadecimal, "&O" or "&" octal: an unsigned 32-bit number taken as
// signed; 0 to FFFFh counts as a signed 16-bit number unless "&" follows.
NumberValue ReadRadix(std::string_view text) {
  std::size_t at = 1;
  auto next = [&]() -> char { return at < text.size() ? text[at] : '\0'; };
  unsigned base = 8;
  if (Upper(next()) == 'H') {
    base = 16;
    ++at;
  } else if (Upper(next()) == 'O') {
    ++at;
  }
  const bool negative = TakeSign(text, at);
  std::uint64_t digitsValue = 0;
  bool digits = false;
  for (; at < text.size() && DigitValue(text[at]) < static_cast<int>(base); ++at) {
    digits = true;
    digitsValue = digitsValue * base + static_cast<unsigned>(DigitValue(text[at]));
    if (digitsValue > UINT32_MAX) return {0, 6};
  }
  std::uint32_t bits = static_cast<std::uint32_t>(digitsValue);
  if (negative) bits = ~bits + 1u;
  std::int32_t value = static_cast<std::int32_t>(bits);
  const char stop = next();
  if (value >= 0 && value <= 0xFFFF && stop != '&') value = static_cast<std::int16_t>(value);
  NumberValue result{static_cast<double>(value), 0};
  if ((stop == '%' && !(digits && value >= INT16_MIN && value <= INT16_MAX)) ||
      (stop == '&' && !digits))
    result.error = 13;
  return result;
}

}  // namespace

NumberValue ReadNumberValue(std::string_view field) {
  std::size_t start = 0;
  while (start < field.size() && (field[start] == ' ' || field[start] == '\t' || field[start] == '\n'))
    ++start;
  const std::string_view text = field.substr(start, kMaxNumberLength);
  if (!text.empty() && text.front() == '&') return ReadRadix(text);
  return ReadDecimal(text);
}

// To the nearest whole number, halfway to the even one. Done by hand rather
// than by the maths library, which would be loaded at every start for it.
CodeNumberValue RoundToCodeNumber(double value) {
  if (!(value > INT16_MIN - 1.0 && value < INT16_MAX + 1.0)) return {0, 6};  // NaN too
  auto whole = static_cast<std::int32_t>(value);  // toward zero
  const double rest = value - whole;             // exact in this range
  const bool odd = whole % 2 != 0;
  if (rest > 0.5 || (rest == 0.5 && odd))
    ++whole;
  else if (rest < -0.5 || (rest == -0.5 && odd))
    --whole;
  if (whole < INT16_MIN || whole > INT16_MAX) return {0, 6};
  return {static_cast<CodeNumber>(whole), 0};
}

}  // namespace kaldo
