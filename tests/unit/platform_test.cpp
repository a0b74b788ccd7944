#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "lib/text/utf8.h"
#include "platform/os_error.h"
#include "platform/thread.h"

namespace harrowick {
namespace {

TEST(OsError, RendersSystemMessageWithCode) {
  EXPECT_EQ(platform::OsError::from_code(2).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::OsError::from_message("plain").text(), "plain");
}

// The main routine words its fatal stop differently for a thread that was never created and a
// wait that failed, so the two must come back apart.
TEST(RunOnThread, ACreationFailureIsToldApartAndNeverRunsTheBody) {
  const std::size_t unusable_stacks[] = {1, SIZE_MAX / 2};
  for (std::size_t stack : unusable_stacks) {
    bool ran = false;
    auto result = platform::run_on_thread("unusable", stack, [&ran] { ran = true; });
    ASSERT_FALSE(result.has_value()) << stack;
    EXPECT_EQ(result.error().step, platform::ThreadStep::Create) << stack;
    EXPECT_TRUE(result.error().error.code().has_value()) << stack;
    EXPECT_FALSE(ran) << stack;
  }

  bool ran = false;
  EXPECT_TRUE(platform::run_on_thread("context", 8 * 1024 * 1024, [&ran] { ran = true; }));
  EXPECT_TRUE(ran);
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
