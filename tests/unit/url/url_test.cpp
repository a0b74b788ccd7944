#include <gtest/gtest.h>

#include "lib/url/url.h"

namespace harrowick {
namespace {

TEST(Url, Placeholder) {
  EXPECT_TRUE(parse_url("https://a/").has_value());
}

}  // namespace
}  // namespace harrowick
