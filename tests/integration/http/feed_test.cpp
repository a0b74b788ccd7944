// The feed check against real servers: addresses and their placeholders, the loop over the
// addresses, the body, the version decision and the package entry.

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "src/update/offered_update.h"

namespace harrowick::testing {
namespace {

using update::OfferedUpdate;
using update::UpdateError;
using update::UpdaterInstance;
using CheckResult = std::expected<std::optional<OfferedUpdate>, UpdateError>;

// Most tests serve the feed over plain HTTP, which only "dangerousInsecureTransportProtocol"
// allows.
UpdaterInstance instance(const std::vector<std::string>& endpoints,
                         bool insecure_transport = true) {
  auto facility = std::make_shared<update::UpdaterFacilityState>();
  facility->settings.dangerous_insecure_transport_protocol = insecure_transport;
  for (const auto& endpoint : endpoints)
    facility->settings.endpoints.push_back(url(endpoint));
  UpdaterInstance updater;
  updater.facility = std::move(facility);
  updater.requests = trusting_settings();
  updater.current_version = *parse_version("0.1.0");
  updater.app_name = "Harrowick";
  return updater;
}

// The target override, as the facility's options set it.
void set_target(UpdaterInstance& updater, std::optional<std::string> target) {
  auto facility = std::make_shared<update::UpdaterFacilityState>(*updater.facility);
  facility->target = std::move(target);
  updater.facility = std::move(facility);
}

CheckResult check(const UpdaterInstance& updater) {
  return run_task(update::check_for_update(updater));
}

std::string error_text(const CheckResult& result) {
  return result ? "<no error>" : update::update_error_text(result.error());
}

nlohmann::json release(const std::string& version) {
  return {
      {"version", version},
      {"notes", "n"},
      {"pub_date", "2026-01-02T03:04:05Z"},
      {"platforms",
       {{"windows-x86_64-nsis", {{"url", "https://dl.test/nsis.exe"}, {"signature", "sig-nsis"}}},
        {"windows-x86_64", {{"url", "https://dl.test/plain.exe"}, {"signature", "sig"}}}}}};
}

nlohmann::json json_answer(const nlohmann::json& document) {
  return {{"body", document.dump()}};
}

class FeedTest : public HttpTest {};

TEST_F(FeedTest, OffersANewerReleaseForThisBuild) {
  ScriptedServer server("localhost");
  server.route("/windows/x86_64/nsis", json_answer(release("v0.2.0")));
  auto updater = instance(
      {server.origin() + "/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}&a={{arch}}"});
  auto result = check(updater);
  ASSERT_TRUE(result) << error_text(result);
  ASSERT_TRUE(result->has_value());
  const OfferedUpdate& offered = **result;
  EXPECT_EQ(offered.version, "0.2.0");
  EXPECT_EQ(offered.download_url.as_str(), "https://dl.test/nsis.exe");
  EXPECT_EQ(offered.signature, "sig-nsis");
  EXPECT_EQ(offered.app_name, "Harrowick");

  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.line, "GET /windows/x86_64/nsis?v=0.1.0&a=x86_64 HTTP/1.1");
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header("user-agent"), std::string(update::updater_user_agent()));
}

TEST_F(FeedTest, RunningVersionIsPercentEncodedAndExtraAcceptKept) {
  ScriptedServer server;
  server.route("/feed", {{"status", 204}});
  auto updater = instance({server.origin() + "/feed?v={{current_version}}"});
  updater.current_version = *parse_version("1.0.0+7");
  updater.requests.headers.set("ACCEPT", "text/x-feed");
  auto result = check(updater);
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_FALSE(result->has_value());
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.line, "GET /feed?v=1.0.0%2B7 HTTP/1.1");
  EXPECT_EQ(seen.header("accept"), "text/x-feed");
  EXPECT_EQ(seen.count("accept"), 1u);
}

TEST_F(FeedTest, VersionDecision) {
  ScriptedServer server;
  auto updater = instance({server.origin() + "/feed"});
  const std::pair<std::string, bool> cases[] = {
      {"0.1.0", false},      {"0.1.0+1", true}, {"0.1.1-rc.1", true},
      {"0.1.0-rc.1", false}, {"0.0.9", false},  {"vv1.0.0", true},
  };
  for (const auto& [version, newer] : cases) {
    server.route("/feed", json_answer(release(version)));
    auto result = check(updater);
    ASSERT_TRUE(result) << version << ": " << error_text(result);
    EXPECT_EQ(result->has_value(), newer) << version;
  }
}

TEST_F(FeedTest, PackageEntryForThisBuild) {
  ScriptedServer server;
  auto updater = instance({server.origin() + "/feed"});

  auto only_plain = release("0.2.0");
  only_plain["platforms"].erase("windows-x86_64-nsis");
  server.route("/feed", json_answer(only_plain));
  auto plain = check(updater);
  ASSERT_TRUE(plain && plain->has_value()) << error_text(plain);
  EXPECT_EQ((*plain)->download_url.as_str(), "https://dl.test/plain.exe");

  auto neither = release("0.2.0");
  neither["platforms"] = {{"linux-x86_64", {{"url", "https://dl.test/l"}, {"signature", "s"}}}};
  neither["url"] = "https://dl.test/top";
  neither["signature"] = "top";
  server.route("/feed", json_answer(neither));
  EXPECT_EQ(error_text(check(updater)),
            "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
            "found in the response `platforms` object");
  neither["version"] = "0.1.0";
  server.route("/feed", json_answer(neither));
  auto not_newer = check(updater);
  ASSERT_TRUE(not_newer);
  EXPECT_FALSE(not_newer->has_value());

  set_target(updater, "linux-x86_64");
  neither["version"] = "0.2.0";
  neither["platforms"] = {{"windows-x86_64", {{"url", "https://dl.test/w"}, {"signature", "s"}}}};
  server.route("/feed", json_answer(neither));
  EXPECT_EQ(error_text(check(updater)),
            "the platform `linux-x86_64` was not found in the response `platforms` object");

  set_target(updater, std::nullopt);
  server.route("/feed", json_answer({{"version", "0.2.0"},
                                     {"platforms", nullptr},
                                     {"url", "https://dl.test/top"},
                                     {"signature", "top"}}));
  auto top = check(updater);
  ASSERT_TRUE(top && top->has_value()) << error_text(top);
  EXPECT_EQ((*top)->download_url.as_str(), "https://dl.test/top");
  EXPECT_EQ((*top)->signature, "top");
}

TEST_F(FeedTest, LoopOverTheAddresses) {
  ScriptedServer first;
  ScriptedServer second;
  auto updater = instance({first.origin() + "/feed", second.origin() + "/feed"});
  struct Case {
    nlohmann::json first_answer;
    nlohmann::json second_answer;
    std::string outcome;  // an error text, "nothing" or the offered version
    std::size_t second_asked;
  };
  const nlohmann::json missing_version = json_answer({{"notes", "x"}});
  const nlohmann::json newer = json_answer(release("0.3.0"));
  const Case cases[] = {
      {{{"status", 204}}, newer, "nothing", 0},
      {{{"status", 404}},
       {{"status", 500}},
       "Could not fetch a valid release JSON from the remote",
       1},
      {{{"status", 304}},
       {{"status", 404}},
       "Could not fetch a valid release JSON from the remote",
       1},
      {missing_version, newer, "0.3.0", 1},
      {missing_version, {{"status", 404}}, "missing field `version`", 1},
      {newer, missing_version, "0.3.0", 0},
      {{{"body", "<html>not json</html>"}},
       newer,
       "error decoding response body for url (" + first.origin() + "/feed)",
       0},
      {json_answer(nullptr),
       {{"status", 503}},
       "invalid type: null, expected struct ReleaseRecord",
       1},
      {json_answer(42), newer, "0.3.0", 1},
  };
  for (const auto& c : cases) {
    first.route("/feed", c.first_answer);
    second.route("/feed", c.second_answer);
    const std::size_t before = second.requests().size();
    auto result = check(updater);
    std::string outcome =
        result ? (result->has_value() ? (*result)->version : "nothing") : error_text(result);
    EXPECT_EQ(outcome, c.outcome) << c.first_answer.dump();
    EXPECT_EQ(second.requests().size() - before, c.second_asked) << c.first_answer.dump();
  }
}

TEST_F(FeedTest, UnreachableAddressIsRememberedPastLaterStatuses) {
  std::string gone;
  {
    ScriptedServer stopped;
    gone = stopped.origin() + "/feed";
  }
  ScriptedServer second;
  second.route("/feed", {{"status", 404}});
  auto updater = instance({gone, second.origin() + "/feed"});
  EXPECT_EQ(error_text(check(updater)), "error sending request for url (" + gone + ")");
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(FeedTest, BodyRules) {
  ScriptedServer server;
  auto updater = instance({server.origin() + "/feed"});
  const std::string unreadable =
      "error decoding response body for url (" + server.origin() + "/feed)";
  const std::string valid = release("0.2.0").dump();

  server.route("/feed", {{"body", valid + " \n\t"}, {"mode", "chunked"}, {"chunk", 7}});
  EXPECT_TRUE(check(updater));
  server.route("/feed", {{"body", valid + " x"}});
  EXPECT_EQ(error_text(check(updater)), unreadable);
  // A byte-order mark is no white space: the text does not begin with a JSON value.
  server.route("/feed", {{"body", "\xEF\xBB\xBF" + valid}});
  EXPECT_EQ(error_text(check(updater)), unreadable);
  server.route("/feed", {{"body", valid}, {"mode", "broken"}});
  EXPECT_EQ(error_text(check(updater)), unreadable);
  server.route("/feed", {{"generate", 9 * 1024 * 1024}});
  EXPECT_EQ(error_text(check(updater)), unreadable);

  // At most 127 arrays and objects nested, the outermost counting.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  server.route("/feed", {{"body", nested(127)}});
  EXPECT_EQ(error_text(check(updater)),
            "invalid length 1, expected struct ReleaseRecord with 6 elements");
  server.route("/feed", {{"body", nested(128)}});
  EXPECT_EQ(error_text(check(updater)), unreadable);
}

TEST_F(FeedTest, RedirectedAnswerNamesTheAddressThatAnswered) {
  ScriptedServer server;
  server.route("/feed", {{"status", 302}, {"headers", {{"Location", "/moved"}}}});
  server.route("/moved", {{"body", "oops"}});
  auto updater = instance({server.origin() + "/feed"});
  EXPECT_EQ(error_text(check(updater)),
            "error decoding response body for url (" + server.origin() + "/moved)");
}

// A feed on https that moves to plain HTTP is not read unless the insecure setting allows it:
// anyone on the path could announce any release there. The refusal is remembered like any
// failed request, and the next address is still asked.
TEST_F(FeedTest, RedirectToPlainHttpIsRefusedUnlessInsecureTransportIsSet) {
  ScriptedServer plain;
  plain.route("/feed", json_answer(release("0.3.0")));
  ScriptedServer secure("localhost");
  secure.route("/feed", {{"status", 301}, {"headers", {{"Location", plain.origin() + "/feed"}}}});
  secure.route("/second", json_answer(release("0.4.0")));

  EXPECT_EQ(error_text(check(instance({secure.origin() + "/feed"}, false))),
            "error following redirect for url (" + plain.origin() + "/feed)");
  EXPECT_TRUE(plain.requests().empty());
  auto next = check(instance({secure.origin() + "/feed", secure.origin() + "/second"}, false));
  ASSERT_TRUE(next && next->has_value()) << error_text(next);
  EXPECT_EQ((*next)->version, "0.4.0");
  EXPECT_TRUE(plain.requests().empty());

  auto allowed = check(instance({secure.origin() + "/feed"}, true));
  ASSERT_TRUE(allowed && allowed->has_value()) << error_text(allowed);
  EXPECT_EQ((*allowed)->version, "0.3.0");
  EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(FeedTest, AddressThatIsNoUrlAfterReplacementEndsTheCheck) {
  ScriptedServer server;
  server.route("/feed", json_answer(release("0.2.0")));
  auto updater = instance({"https://{{target}}.test/feed", server.origin() + "/feed"});
  set_target(updater, "a b");
  EXPECT_EQ(error_text(check(updater)), "invalid domain character");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedTest, TimeOutOfTheInstanceBoundsTheFeedRequest) {
  ScriptedServer server;
  server.route("/feed", {{"delay", 30}, {"body", "{}"}});
  auto updater = instance({server.origin() + "/feed"});
  updater.requests.timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(error_text(check(updater)),
            "error sending request for url (" + server.origin() + "/feed)");
}

}  // namespace
}  // namespace harrowick::testing
