// Feed addresses: placeholders in both forms, and the bundle type from the packaging marker.

#include "src/update/feed/address.h"
#include "src/update/feed/bundle_type.h"

#include <gtest/gtest.h>

#include "lib/url/url.h"

namespace harrowick::update {
namespace {

const FeedAddressValues kValues{"1.0.0%2B7", "windows", "x86_64", "nsis"};

TEST(FeedAddress, PlaceholdersInPathAndQuery) {
  auto url = parse_url(
      "https://u.test/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}#{{target}}");
  ASSERT_TRUE(url);
  EXPECT_EQ(replace_feed_placeholders(url->as_str(), kValues),
            "https://u.test/windows/x86_64/nsis?v=1.0.0%2B7#windows");
}

TEST(FeedAddress, ReplacementsWorkOnTheResultOfTheOnesBefore) {
  // The target's value forms a new placeholder that a later replacement takes up.
  FeedAddressValues values = kValues;
  values.target = "{{arch}}";
  EXPECT_EQ(replace_feed_placeholders("https://u.test/?t={{target}}", values),
            "https://u.test/?t=x86_64");
  // Lower-case escapes are not recognised.
  EXPECT_EQ(replace_feed_placeholders("https://u.test/%7b%7btarget%7d%7d", kValues),
            "https://u.test/%7b%7btarget%7d%7d");
}

TEST(BundleType, FromTheMarker) {
  struct Case {
    std::string_view marker;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"HARROWICK_BUNDLE_MARKER:NSS", "nsis"},       {"HARROWICK_BUNDLE_MARKER:MSI", "msi"},
      {"HARROWICK_BUNDLE_MARKER:DEB", "deb"},        {"HARROWICK_BUNDLE_MARKER:RPM", "rpm"},
      {"HARROWICK_BUNDLE_MARKER:APP", "appimage"},   {"HARROWICK_BUNDLE_MARKER:nss", std::nullopt},
      {"HARROWICK_BUNDLE_MARKER:XYZ", std::nullopt}, {"HARROWICK_BUNDLE_MARKER:NS", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bundle_type_from_marker(c.marker), c.type) << c.marker;
  EXPECT_EQ(program_bundle_type(), "nsis");
}

}  // namespace
}  // namespace harrowick::update
