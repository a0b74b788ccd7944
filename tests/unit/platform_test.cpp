#include <gtest/gtest.h>

#include "lib/text/utf8.h"
#include "platform/os_error.h"

namespace harrowick {
namespace {

TEST(OsError, RendersSystemMessageWithCode) {
  EXPECT_EQ(platform::OsError::from_code(2).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::OsError::from_message("plain").text(), "plain");
}

TEST(Utf8, LossyDecodeReplacesEachMaximalSubpart) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

}  // namespace
}  // namespace harrowick
