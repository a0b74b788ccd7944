#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "context/application_context.h"
#include "context/package_details.h"

namespace harrowick::context {
namespace {

using ::testing::IsEmpty;

TEST(ApplicationContext, HoldsEveryMember) {
  auto context = build_application_context(program_asset_table());
  ASSERT_TRUE(context.has_value()) << context.error().message;

  EXPECT_EQ(context->settings.identifier, "app.harrowick.harrowick");
  EXPECT_EQ(context->settings.facility_settings.size(), 2u);

  const framework::PackageDetails& package = context->package_info;
  EXPECT_EQ(package.name, "Harrowick");
  EXPECT_EQ(package.version, (Version{0, 1, 0, {}, {}}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "Harrowick desktop app: the studio in its own window");
  EXPECT_EQ(package.description.size(), 51u);
  EXPECT_EQ(package.package_name, "harrowick-desktop");

  ASSERT_TRUE(context->default_window_icon.get().has_value());
  EXPECT_EQ(context->default_window_icon.get()->width, 32u);
  EXPECT_EQ(context->authority.get().manifests().size(), 13u);
  EXPECT_THAT(context->authority.get().grants().allowed_commands, IsEmpty());
  ASSERT_NE(context->assets, nullptr);
  auto page = context->assets->asset_get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), 161u);
}

TEST(ApplicationContext, UnparsableVersionIsTheThreadsFatalError) {
  const auto expected_cause = parse_version("0.1");
  ASSERT_FALSE(expected_cause.has_value());
  auto context = build_application_context(program_asset_table(), "0.1");
  ASSERT_FALSE(context.has_value());
  const std::string message =
      "called `Result::unwrap()` on an `Err` value: " + expected_cause.error().message;
  EXPECT_EQ(context.error().message, message);
  EXPECT_EQ(context.error().report("context"),
            "thread 'context' panicked at src/main.cpp:241:14:\n" + message);
}

TEST(PackageDetails, VersionTextIsParsed) {
  auto details = make_package_details("1.2.3-rc.1+build.5");
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->version, (Version{1, 2, 3, {"rc", "1"}, {"build", "5"}}));
  EXPECT_EQ(details->name, "Harrowick");
  EXPECT_FALSE(make_package_details("").has_value());
  EXPECT_FALSE(make_package_details("01.0.0").has_value());
}

}  // namespace
}  // namespace harrowick::context
