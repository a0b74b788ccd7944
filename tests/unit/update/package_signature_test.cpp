// The signature step as the update cycle sees it: each refusal of the checker arrives as the
// update error whose text the task prints.
#include "src/update/install/signature.h"

#include <gtest/gtest.h>

#include <string_view>

#include "lib/base64/base64.h"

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

// A package signed by the minisign tool (prehashed) and its key's file, as the updater's
// settings and the feed hold them: the check runs the library's hash and signature functions,
// whether the program loads the library or links it.
constexpr std::string_view kKeyFile =
    "untrusted comment: minisign public key 37A51A4B9CBFB321\n"
    "RWQhs7+cSxqlN0ovP5GPYZkJYKcU13jkjGS8QK40oQkOqfhgPCiQxLhX\n";
constexpr std::string_view kSignatureFile =
    "untrusted comment: signature from minisign secret key\n"
    "RUQhs7+cSxqlN6dArnhEAyNwgXcVz31HvODhRKtrbMSCPIZNWr"
    "6fAGYcSxeoBYfIl7Sr9clFdFiOLnI3C6T6EeqmImLo3fAReA0=\n"
    "trusted comment: timestamp:1700000000\tfile:package\n"
    "KtXt3PR5X9yo9JgSY9rJkvHJAfvdQfm/YmctfmY2dhzYFOR7YbBAlVmgavb4e02qmrdtZcTPxXwCTFNB8r9eDA==\n";

TEST(SignedPackage, IsAcceptedAndAnyOtherRefused) {
  const std::uint8_t signed_package[] = {'P', 'K', 3, 4};
  const std::uint8_t other_package[] = {'P', 'K', 3, 5};
  const std::string key = base64_encode(kKeyFile);
  const std::string signature = base64_encode(kSignatureFile);
  const auto accepted = verify_update_signature(signed_package, signature, key, "0.2.0", false);
  EXPECT_TRUE(accepted.has_value()) << update_error_text(accepted.error());
  const auto refused = verify_update_signature(other_package, signature, key, "0.2.0", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(update_error_text(refused.error()), "The signature verification failed");
}

}  // namespace
}  // namespace harrowick::update
