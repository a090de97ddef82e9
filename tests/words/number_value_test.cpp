// The number value of a code field and its rounding to a code number.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "words/number_value.h"

namespace kaldo {
namespace {

// Checks how the text of a code field becomes a number and how that number becomes a code.
// ReadNumberValue turns the field into a double and an error number, and RoundToCodeNumber turns a
// double into a whole code from -32768 to 32767. Error 0 means success, 6 a number out of range,
// and 13 a number that does not suit its type suffix. Tables of fixed cases pin down both steps,
// and random fields then check what must hold for whatever text comes in.
struct ValueCase {
  std::string field;
  double value;
  ErrorNumber error;
};

TEST(NumberValue, ReadsCodeFields) {
  // Reading skips blanks, tabs and line ends and stops at the first character that cannot continue
  // the number, so "5-3" is 5 and "1E" is 1. Hex digits up to FFFF are taken as a signed 16-bit
  // number, giving -1 for &HFFFF, unless a closing & asks for the wider type, giving 65535. A %
  // suffix refuses a point or exponent even when the value would fit, as in "1E3%".
  const ValueCase cases[] = {
      {"850", 850, 0},
      {"8 50", 850, 0},
      {"\t 8\r5\n0", 850, 0},
      {"850X", 850, 0},
      {"850DATA", 850, 0},
      {"&H352", 850, 0},
      {"&h352", 850, 0},
      {"850.5", 850.5, 0},
      {"1.TBL", 1, 0},
      {"MYCODE.TBL", 0, 0},
      {"", 0, 0},
      {"ABC", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"E1.TBL", 0, 0},
      {"-E5", 0, 0},
      {"1E3", 1000, 0},
      {"1e3", 1000, 0},
      {"1D3", 1000, 0},
      {"1E+3", 1000, 0},
      {"15E-1", 1.5, 0},
      {"1E", 1, 0},
      {"5-3", 5, 0},
      {"-1", -1, 0},
      {"- 1", -1, 0},
      {"+7", 7, 0},
      {".5", 0.5, 0},
      {"0000850", 850, 0},
      {"0.000125", 0.000125, 0},
      {"&17", 15, 0},
      {"&O17", 15, 0},
      {"&o17", 15, 0},
      {"&H", 0, 0},
      {"&HFFFF", -1, 0},
      {"&HFFFF&", 65535, 0},
      {"&H10000", 65536, 0},
      {"&HFFFFFFFF", -1, 0},
      {"&H-5", -5, 0},
      {"& H1", 0, 0},  // nothing is skipped after "&": the blank stops octal digits
      {"&18", 1, 0},   // 8 is no octal digit
      {"850!", 850, 0},
      {"850#", 850, 0},
      {"850%", 850, 0},
      {"850 %", 850, 0},
      {"-32768%", -32768, 0},
      {"70000&", 70000, 0},
      {"&H352%", 850, 0},
      // 18 significant digits; the rest only move the point.
      {"1234567890123456789", 1234567890123456780.0, 0},
      {"0.1234567890123456789", 0.123456789012345678, 0},
      {"1" + std::string(300, '0'), 1e254, 0},  // only 255 characters are looked at
      {"850.5%", 850.5, 13},
      {"1E3%", 1000, 13},
      {"40000%", 40000, 13},
      {"%", 0, 13},
      {"1.5&", 1.5, 13},
      {"3000000000&", 3e9, 13},
      {"&H10000%", 65536, 13},
      {"&H%", 0, 13},
      {"&H&", 0, 13},
      {"1E400", 0, 6},
      {"&H100000000", 0, 6},
  };
  for (const ValueCase& c : cases) {
    const NumberValue n = ReadNumberValue(c.field);
    EXPECT_EQ(n.error, c.error) << "field '" << c.field << "'";
    // After error 6 the value is left open, and the 0 in the table is not compared. After error 13
    // it still counts: "850.5%" must give 850.5.
    if (c.error != 6) {
      EXPECT_DOUBLE_EQ(n.value, c.value) << "field '" << c.field << "'";
    }
  }
}

TEST(NumberValue, RoundsHalfToEvenAndRefusesOutOfRange) {
  // The range applies after rounding. 32767.5 lies halfway and goes to the even 32768, which is
  // too large, while -32768.5 goes to the even -32768 and fits.
  struct Case {
    double value;
    CodeNumber code;
    ErrorNumber error;
  } cases[] = {
      {850.5, 850, 0}, {851.5, 852, 0}, {-0.5, 0, 0},   {0.49, 0, 0},       {1250.2, 1250, 0},
      {32767.4, 32767, 0}, {-32768, -32768, 0}, {32767.5, 0, 6}, {-32768.6, 0, 6}, {1e5, 0, 6},
      {-32769, 0, 6}, {0.5, 0, 0}, {1.5, 2, 0}, {2.5, 2, 0}, {-1.5, -2, 0}, {-2.5, -2, 0}, {-0.51, -1, 0},
      {-32768.5, -32768, 0}, {-32768.5000001, 0, 6}, {32767.4999999, 32767, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 6}, {std::numeric_limits<double>::infinity(), 0, 6},
      {-std::numeric_limits<double>::infinity(), 0, 6},
  };
  for (const Case& c : cases) {
    const CodeNumberValue r = RoundToCodeNumber(c.value);
    EXPECT_EQ(r.error, c.error) << c.value;
    if (c.error == 0) {
      EXPECT_EQ(r.code, c.code) << c.value;
    }
  }
}

// The first field is the largest finite double. The second lies more than halfway to the next
// power of two, so it rounds to infinity. 1E-400 is below the smallest double and becomes 0.
TEST(NumberValue, LargestDoubleIsNoOverflowButBeyondIs) {
  EXPECT_EQ(ReadNumberValue("1.7976931348623157E308").error, 0);
  EXPECT_EQ(ReadNumberValue("1.7976931348623159E308").error, 6);
  EXPECT_EQ(ReadNumberValue("1E-400").value, 0);
}

// Random fields, weighted towards the characters the reader looks at: it must
// never crash or read out of bounds (the sanitizer build checks), and it only
// ever reports the errors a code field can raise.
TEST(NumberValue, SurvivesRandomFields) {
  // The fixed seed gives the same fields on each run, so a failure can be repeated.
  std::mt19937 random(20261223);
  const std::string alphabet = "0123456789+-.eEdD&hHoO%!# \t\r\nxAF";
  for (int round = 0; round < 200000; ++round) {
    // Lengths run from 0 to 39, so empty fields occur too.
    std::string field(random() % 40, ' ');
    for (char& c : field)
      c = random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    const NumberValue n = ReadNumberValue(field);
    ASSERT_TRUE(n.error == 0 || n.error == 6 || n.error == 13) << field;
    // This holds after an error as well; an infinite value is ruled out only when no error is
    // reported.
    ASSERT_FALSE(std::isnan(n.value)) << field;
    if (n.error == 0) {
      ASSERT_TRUE(std::isfinite(n.value)) << field;
    }
  }
}

}  // namespace
}  // namespace kaldo
