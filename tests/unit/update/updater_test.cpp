#include "src/update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "platform/process.h"
#include "src/update/cycle.h"
#include "src/update/errors.h"
#include "src/update/facility.h"
#include "src/update/task.h"
#include "tests/support/stderr_redirect.h"
#include "tests/support/test_context.h"

namespace harrowick::update {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

Version version(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

ReleaseRecord release(std::string_view text) {
  ReleaseRecord record;
  record.version = version(text);
  return record;
}

framework::Context context_with(std::optional<Json> updater_settings) {
  framework::ApplicationSettings settings;
  settings.identifier = "app.harrowick.test";
  if (updater_settings)
    settings.facility_settings["updater"] = *updater_settings;
  return test_support::test_context(std::move(settings), {.name = "Harrowick",
                                                          .version = version("0.1.0"),
                                                          .authors = "",
                                                          .description = "",
                                                          .package_name = "harrowick"});
}

std::expected<framework::App, framework::FrameworkError> build_app_with(
    std::optional<Json> updater_settings, bool with_facility = true) {
  framework::AppBuilder builder;
  builder.environment({{"/opt/harrowick/harrowick", "harrowick://sign-in?t=1", "--flag"}});
  if (with_facility)
    builder.add_facility(make_updater_facility());
  return std::move(builder).build_app(context_with(std::move(updater_settings)));
}

const Json kSettings = Json::parse(R"({
  "endpoints": ["https://updates.example.test/desktop/latest.json"],
  "pubkey": "PUBKEY",
  "windows": {"installMode": "passive", "installerArgs": ["/S"]}
})");

class BuildUpdater : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform::record_process_start(); }
};

TEST_F(BuildUpdater, TakesTheSettingsThePackageAndTheProcess) {
  auto app = build_app_with(kSettings);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto updater = build_updater(app->handle());
  ASSERT_TRUE(updater.has_value()) << update_error_text(updater.error());

  EXPECT_EQ(updater->app_name, "Harrowick");
  EXPECT_EQ(updater->current_version, version("0.1.0"));
  // The settings are the facility's own, not a copy.
  EXPECT_EQ(updater->facility, updater_state(app->handle()));
  ASSERT_EQ(updater->settings().endpoints.size(), 1u);
  EXPECT_EQ(updater->settings().endpoints[0].as_str(),
            "https://updates.example.test/desktop/latest.json");
  EXPECT_EQ(updater->settings().pubkey, "PUBKEY");
  EXPECT_EQ(updater->settings().windows->installer_args, std::vector<std::string>{"/S"});
  EXPECT_EQ(updater->launch_args, (std::vector<std::string>{"/opt/harrowick/harrowick",
                                                            "harrowick://sign-in?t=1", "--flag"}));
  EXPECT_FALSE(updater->target_override().has_value());
  EXPECT_TRUE(updater->requests.headers.empty());
  EXPECT_FALSE(updater->version_comparator);
  EXPECT_TRUE(updater->before_exit_hook);
  EXPECT_TRUE(updater->refused_start_hook);
  EXPECT_TRUE(updater->hand_over_args);
  EXPECT_FALSE(updater->requests.no_proxy);
  EXPECT_FALSE(updater->requests.proxy.has_value());
  EXPECT_FALSE(updater->requests.timeout.has_value());
}

TEST_F(BuildUpdater, WithoutWindowsOptionsHasNoWindowsSettings) {
  auto app =
      build_app_with(Json{{"endpoints", {"https://u.test/desktop/latest.json"}}, {"pubkey", ""}});
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto updater = build_updater(app->handle());
  ASSERT_TRUE(updater.has_value());
  EXPECT_FALSE(updater->settings().windows.has_value());
}

TEST_F(BuildUpdater, AllowDowngradesInstallsTheComparator) {
  Json settings = kSettings;
  settings["allow-downgrades"] = true;
  auto app = build_app_with(settings);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto updater = build_updater(app->handle());
  ASSERT_TRUE(updater.has_value());
  ASSERT_TRUE(updater->version_comparator);
  EXPECT_TRUE((*updater->version_comparator)(updater->current_version, release("0.0.9")));
}

TEST_F(BuildUpdater, NoEndpoints) {
  auto app = build_app_with(Json{{"endpoints", Json::array()}, {"pubkey", "K"}});
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto updater = build_updater(app->handle());
  ASSERT_FALSE(updater.has_value());
  EXPECT_EQ(updater.error(), UpdateError::no_endpoints());
}

TEST_F(BuildUpdater, WithoutTheFacilityStateTheTaskPanics) {
  auto app = build_app_with(kSettings, /*with_facility=*/false);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  try {
    (void)build_updater(app->handle());
    FAIL() << "no panic";
  } catch (const UpdateTaskPanic& panic) {
    EXPECT_NE(std::string(panic.what()).find("UpdaterFacilityState"), std::string::npos)
        << panic.what();
  }
}

struct FacilityFailureCase {
  const char* name;
  std::optional<Json> settings;
  std::string cause;
};

// Cases show by name in test output.
void PrintTo(const FacilityFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class UpdaterFacilityInit : public testing::TestWithParam<FacilityFailureCase> {};

TEST_P(UpdaterFacilityInit, FailsTheBuildNamingTheFacility) {
  auto app = build_app_with(GetParam().settings);
  ASSERT_FALSE(app.has_value());
  EXPECT_NE(app.error().message.find("updater"), std::string::npos) << app.error().message;
  EXPECT_NE(app.error().message.find(GetParam().cause), std::string::npos) << app.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFacilityInit,
    testing::Values(
        FacilityFailureCase{"NoSection", std::nullopt, "invalid type: null, expected a map"},
        FacilityFailureCase{"PubkeyMissing", Json{{"endpoints", Json::array()}},
                            "missing field `pubkey`"},
        FacilityFailureCase{
            "Insecure", Json{{"endpoints", {"http://u.test/desktop/latest.json"}}, {"pubkey", "K"}},
            "The configured updater endpoint must use a secure protocol like `https`."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AllowDowngradeComparator, AnyDifferenceInTheFivePartsCounts) {
  const auto current = version("0.1.0");
  for (auto [offered, counts] :
       {std::pair{"0.1.0", false}, std::pair{"0.1.0+1", true}, std::pair{"0.0.9", true},
        std::pair{"0.1.0-rc.1", true}, std::pair{"1.1.0", true}}) {
    EXPECT_EQ(allow_downgrade_comparator(current, release(offered)), counts) << offered;
  }
  EXPECT_FALSE(allow_downgrade_comparator(version("1.0.0-a+b"), release("1.0.0-a+b")));
  EXPECT_TRUE(allow_downgrade_comparator(version("1.0.0+b"), release("1.0.0+c")));
}

std::vector<std::string> lines_after(const test_support::StderrRedirect& err, std::size_t count,
                                     std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto lines = err.lines();
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    lines = err.lines();
  }
  return lines;
}

TEST_F(BuildUpdater, TheTaskReportsEveryFailedCycle) {
  auto app = build_app_with(Json{{"endpoints", Json::array()}, {"pubkey", "K"}});
  ASSERT_TRUE(app.has_value()) << app.error().message;
  test_support::StderrRedirect err;
  asio::thread_pool pool(2);
  asio::co_spawn(pool, update_task(app->handle(), 10ms), asio::detached);
  auto lines = lines_after(err, 3, 20s);
  pool.stop();
  pool.join();
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line, "harrowick: update check failed (Updater does not have any endpoints set.)");
  }
}

TEST_F(BuildUpdater, AMissingStateEndsTheTaskAlone) {
  auto app = build_app_with(kSettings, /*with_facility=*/false);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  test_support::StderrRedirect err;
  asio::thread_pool pool(2);
  std::promise<void> ended;
  asio::co_spawn(pool, update_task(app->handle(), 10ms),
                 [&ended](std::exception_ptr) { ended.set_value(); });
  ASSERT_EQ(ended.get_future().wait_for(20s), std::future_status::ready);
  pool.join();
  EXPECT_EQ(err.lines(),
            std::vector<std::string>{"harrowick: update task ended: state looked up before it was "
                                     "registered: harrowick::update::UpdaterFacilityState"});
}

}  // namespace
}  // namespace harrowick::update
