// The real binary with UTF-16 (code 1200) text: the byte order mark, line
// ends as units, the code names.
#include <gtest/gtest.h>

#include <string>

#include "support/iconv_oracle.h"
#include "support/run_binary.h"

namespace {

using namespace std::string_literals;
using kaldo_test::Iconv;
using kaldo_test::RunKaldo;
using kaldo_test::TempDir;

kaldo_test::RunOptions In(const TempDir& dir) { return kaldo_test::RunOptions{.cwd = dir.Path()}; }

std::string Utf16Le(const char* from, const std::string& text) { return Iconv(from, "UTF-16LE", text).value(); }

// Code 1 into 1200: FF FE once, then each line and its line end as units;
// no line, no mark.
TEST(Utf16Text, IntoUtf16WithAByteOrderMark) {
  const std::string lines = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n\r\nline\rlast";  // Привет, мир!
  struct Case {
    std::string what, option, in, out;
  } cases[] = {
      {"CR LF", "--crlf", lines, "\xFF\xFE"s + Utf16Le("CP866", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n\r\nline\r\nlast\r\n")},
      {"LF", "--lf", lines, "\xFF\xFE"s + Utf16Le("CP866", "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\n\nline\nlast\n")},
      {"an empty line", "--", "\r\n", "\xFF\xFE\r\0\n\0"s},
      {"no line", "--", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", c.in);
    dir.Write("b.txt", "old content");
    const auto run = RunKaldo({c.option, "a.txt,cp866,b.txt,utf-16"}, In(dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Read("b.txt"), c.out);
  }
}

}  // namespace
