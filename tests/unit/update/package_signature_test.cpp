// The signature step as the update cycle sees it: each refusal of the checker arrives as the
// update error whose text the task prints.
#include "src/update/install/signature.h"

#include <gtest/gtest.h>

namespace harrowick::update {
namespace {

struct Case {
  const char* name;
  std::string pubkey;
  std::string signature;
  std::string text;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PackageSignature : public testing::TestWithParam<Case> {};

TEST_P(PackageSignature, RefusalRendersAsTheCheckersText) {
  const std::uint8_t package[] = {'P', 'K', 3, 4};
  auto verified =
      verify_update_signature(package, GetParam().signature, GetParam().pubkey, "0.2.0", false);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(update_error_text(verified.error()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PackageSignature,
    testing::Values(
        Case{"KeyNotBase64", "ab$d", "", "Invalid symbol 36, offset 2."},
        Case{"KeyNotText", "/w==", "",
             "The signature /w== could not be decoded, please check if it is a valid base64 "
             "string. The signature must be the content of the `.sig` file that the packaging "
             "tool produced, given as a text."},
        Case{"KeyMalformed", "YWJj", "", "Invalid encoding in minisign data"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace harrowick::update
