// The generated code pages against the C library's converter.
#include "convert/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "support/iconv_oracle.h"

namespace kaldo {
namespace {

// Each byte alone as iconv reads it in the page: its character, or none
// where iconv refuses it.
TEST(CodePages, EveryByteAsIconvReadsIt) {
  std::string missing;
  for (const CodePage& page : kCodePages) {
    const std::string name(page.name.view());
    SCOPED_TRACE(name);
    if (!kaldo_test::IconvHas(name.c_str(), "UTF-32LE")) {
      missing += " " + name;
      continue;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::optional<std::string> read =
          kaldo_test::Iconv(name.c_str(), "UTF-32LE", std::string(1, static_cast<char>(byte)));
      char32_t expected = kNoMeaning;
      if (read && read->size() == 4) {
        expected = 0;
        for (std::size_t i = 4; i-- > 0;) expected = expected << 8 | static_cast<unsigned char>((*read)[i]);
      }
      EXPECT_EQ(page.characters[byte], expected) << "byte " << byte;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "iconv here lacks" << missing;
}

}  // namespace
}  // namespace kaldo
