#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/facilities/deep_link.h"
#include "src/shell/link_events.h"
#include "tests/support/test_context.h"

namespace harrowick::shell {
namespace {

using framework::Json;

const std::string kLink = "harrowick://auth/callback?token=abcdEFGH0123-_xy";

framework::Context make_context(std::optional<Json> deep_link_settings) {
  framework::Context context = test_support::test_context();
  context.settings.identifier = "app.example.harrowick-unit";
  if (deep_link_settings)
    context.settings.facility_settings["deep-link"] = *deep_link_settings;
  return context;
}

const Json kDesktopSchemes = Json::parse(R"({"desktop": {"schemes": ["harrowick"]}})");

// A headless application with the deep-link facility, built from `args`.
struct Fixture {
  explicit Fixture(std::vector<std::string> args, std::optional<Json> settings = kDesktopSchemes) {
    framework::AppBuilder builder;
    builder.environment(framework::EnvironmentRecord{std::move(args)})
        .add_facility(framework::make_deep_link_facility());
    auto built = std::move(builder).build_app(make_context(std::move(settings)));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    if (built)
      app.emplace(built->handle());
  }
  std::optional<std::vector<std::string>> current() const {
    auto links = framework::current_deep_links(*app->state<framework::DeepLinkState>());
    if (!links)
      return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& link : *links)
      texts.push_back(link.as_str());
    return texts;
  }
  std::optional<framework::ApplicationHandle> app;
};

TEST(DeepLinkFacility, KeepsTheLinkOfAStartWithExactlyOneArgument) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {{"harrowick", kLink}, std::vector<std::string>{kLink}},
      {{"harrowick", "HARROWICK://auth/callback?token=abcdEFGH0123-_xy"},
       std::vector<std::string>{kLink}},
      {{"harrowick", "harrowick://anything"}, std::vector<std::string>{"harrowick://anything"}},
      {{"harrowick"}, std::nullopt},
      {{"harrowick", kLink, "extra"}, std::nullopt},
      {{"harrowick", "https://studio.example/"}, std::nullopt},
      {{"harrowick", "not a url"}, std::nullopt},
      {{"harrowick", "harrowicks://auth/callback"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture fixture(c.args);
    EXPECT_EQ(fixture.current(), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(DeepLinkFacility, SettingsGiveTheSchemes) {
  EXPECT_EQ(Fixture({"harrowick", kLink}, std::nullopt).current(), std::nullopt);
  EXPECT_EQ(Fixture({"harrowick", kLink}, Json::parse(R"({"mobile": []})")).current(),
            std::nullopt);
  EXPECT_EQ(
      Fixture({"harrowick", kLink},
              Json::parse(R"({"desktop": [{"schemes": ["other"]}, {"schemes": ["harrowick"]}]})"))
          .current(),
      std::vector<std::string>{kLink});

  framework::AppBuilder builder;
  builder.environment(framework::EnvironmentRecord{{"harrowick"}})
      .add_facility(framework::make_deep_link_facility());
  auto broken = std::move(builder).build_app(
      make_context(Json::parse(R"({"desktop": {"schemes": "harrowick"}})")));
  EXPECT_FALSE(broken.has_value());
}

std::vector<std::string> texts(const std::vector<Url>& links) {
  std::vector<std::string> result;
  for (const auto& link : links)
    result.push_back(link.as_str());
  return result;
}

TEST(OnSecondInstance, ReplacesTheLinksAndAnnouncesThemWithoutAWindow) {
  Fixture fixture({"harrowick"});
  std::vector<std::vector<std::string>> heard;
  std::vector<std::string> payloads;
  framework::listen_deep_link_event(
      *fixture.app, [&](const std::vector<Url>& links) { heard.push_back(texts(links)); });
  fixture.app->listen_event(std::string(framework::kDeepLinkEvent),
                            [&](const std::string& payload) { payloads.push_back(payload); });

  on_second_instance(*fixture.app, {"/usr/bin/harrowick", kLink}, "/");
  on_second_instance(*fixture.app, {"/usr/bin/harrowick", "https://studio.example/"}, "/");
  on_second_instance(*fixture.app, {"/usr/bin/harrowick", kLink, "x"}, "/");
  on_second_instance(*fixture.app, {"/usr/bin/harrowick"}, "/");
  on_second_instance(*fixture.app, {"/usr/bin/harrowick", "not a url"}, "/");
  on_second_instance(*fixture.app, {"/usr/bin/harrowick", "HARROWICK://auth/other"}, "/");

  const std::vector<std::vector<std::string>> expected{{kLink}, {"harrowick://auth/other"}};
  EXPECT_EQ(heard, expected);
  // The event keeps its JSON payload for whoever listens to events by name.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(Json::parse(payloads[0]), Json::array({kLink}));
  EXPECT_EQ(Json::parse(payloads[1]), Json::array({"harrowick://auth/other"}));
  EXPECT_EQ(fixture.current(), std::vector<std::string>{"harrowick://auth/other"});
  EXPECT_FALSE(get_main_window(*fixture.app).has_value());
}

TEST(OnDeepLinkEvent, DoesNothingWithoutAMainWindow) {
  Fixture fixture({"harrowick"});
  const DeepLinkListenerCapture capture{*fixture.app, *parse_url("https://studio.example/")};
  on_deep_link_event(capture, {*parse_url(kLink)});
  on_deep_link_event(capture, {});
  SUCCEED();
}

}  // namespace
}  // namespace harrowick::shell
