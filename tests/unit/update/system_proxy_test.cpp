// The system proxy from the environment and the user's proxy settings (given here, since Linux
// has none of its own).

#include "src/update/http/proxies.h"

#include <gtest/gtest.h>

#include <map>

namespace harrowick::update {
namespace {

using platform::UserProxySettings;

struct Env {
  std::map<std::string, platform::EnvValue, std::less<>> vars;
  EnvReader reader() const {
    return [this](std::string_view name) -> platform::EnvValue {
      auto found = vars.find(name);
      return found == vars.end() ? platform::EnvValue{platform::EnvAbsent{}} : found->second;
    };
  }
};

std::string text(const std::optional<Url>& url) {
  return url ? url->as_str() : "<none>";
}

TEST(SystemProxy, UpperCaseWinsAndBareHostsGetHttp) {
  Env env{{{"HTTP_PROXY", "upper.test:3128"},
           {"http_proxy", "http://lower.test:1/"},
           {"https_proxy", "http://lower.test:2/"},
           {"all_proxy", "socks5://all.test:1080"},
           {"NO_PROXY", "127.0.0.1,.local"},
           {"no_proxy", "ignored"}}};
  auto proxy = resolve_system_proxy(env.reader(), std::nullopt);
  EXPECT_EQ(text(proxy.http), "http://upper.test:3128/");
  EXPECT_EQ(text(proxy.https), "http://lower.test:2/");
  EXPECT_EQ(text(proxy.all), "socks5://all.test:1080");
  EXPECT_EQ(proxy.no_proxy, "127.0.0.1,.local");
  EXPECT_EQ(text(proxy.for_scheme("https")), "http://lower.test:2/");
}

TEST(SystemProxy, AllProxyServesSchemesWithoutTheirOwn) {
  Env env{{{"ALL_PROXY", "127.0.0.1:8080"}}};
  auto proxy = resolve_system_proxy(env.reader(), std::nullopt);
  EXPECT_EQ(text(proxy.for_scheme("http")), "http://127.0.0.1:8080/");
  EXPECT_EQ(text(proxy.for_scheme("https")), "http://127.0.0.1:8080/");
}

TEST(SystemProxy, RequestMethodTurnsEverythingOff) {
  const UserProxySettings settings{
      .enabled = true, .server = "reg.test:80", .bypass_list = std::nullopt};
  for (std::string method : {"GET", ""}) {
    Env env{{{"REQUEST_METHOD", method}, {"HTTP_PROXY", "http://env.test:1"}}};
    auto proxy = resolve_system_proxy(env.reader(), settings);
    EXPECT_TRUE(proxy.empty()) << method;
  }
}

TEST(SystemProxy, InternetSettingsFillWhatTheEnvironmentLeaves) {
  const UserProxySettings settings{
      .enabled = true, .server = "reg.test:8080", .bypass_list = "*.corp.test;<local>;10.*"};
  Env env{{{"HTTPS_PROXY", "http://env.test:3128"}}};
  auto proxy = resolve_system_proxy(env.reader(), settings);
  EXPECT_EQ(text(proxy.http), "http://reg.test:8080/");
  EXPECT_EQ(text(proxy.https), "http://env.test:3128/");
  EXPECT_EQ(proxy.no_proxy, "corp.test,10.*");
  EXPECT_TRUE(proxy.local_direct);

  Env with_no_proxy{{{"no_proxy", "only.test"}}};
  auto listed = resolve_system_proxy(with_no_proxy.reader(), settings);
  EXPECT_EQ(listed.no_proxy, "only.test");
  EXPECT_FALSE(listed.local_direct);
}

// With "use the same proxy server for all protocols" unticked, Windows stores one entry per
// protocol.
TEST(SystemProxy, EachSchemeTakesItsOwnEntryOfTheProxyServer) {
  struct Case {
    std::string server;
    std::string http;
    std::string https;
  };
  const Case cases[] = {
      {"reg.test:8080", "http://reg.test:8080/", "http://reg.test:8080/"},
      {"http=p.test:3128;https=s.test:3129;ftp=f.test:21", "http://p.test:3128/",
       "http://s.test:3129/"},
      {"https=s.test:3129", "<none>", "http://s.test:3129/"},
      {"http=p.test:3128", "http://p.test:3128/", "<none>"},
      {"ftp=f.test:21;socks=k.test:1080", "<none>", "<none>"},
      {" HTTPS = s.test:3129 ; http=http://p.test:3128/ ;", "http://p.test:3128/",
       "http://s.test:3129/"},
      // A bare address serves the scheme without an entry of its own; the first entry counts.
      {"https=s.test:3129;both.test:80", "http://both.test/", "http://s.test:3129/"},
      {"http=p.test:1;http=q.test:2;https=", "http://p.test:1/", "<none>"},
  };
  for (const auto& c : cases) {
    const UserProxySettings settings{.enabled = true, .server = c.server, .bypass_list = {}};
    auto proxy = resolve_system_proxy(Env{}.reader(), settings);
    EXPECT_EQ(text(proxy.http), c.http) << c.server;
    EXPECT_EQ(text(proxy.https), c.https) << c.server;
    EXPECT_FALSE(proxy.all) << c.server;
  }
  // The environment still comes first.
  Env env{{{"HTTPS_PROXY", "http://env.test:1"}}};
  const UserProxySettings split{
      .enabled = true, .server = "http=p.test:3128;https=s.test:3129", .bypass_list = {}};
  auto proxy = resolve_system_proxy(env.reader(), split);
  EXPECT_EQ(text(proxy.http), "http://p.test:3128/");
  EXPECT_EQ(text(proxy.https), "http://env.test:1/");
}

// "<local>" keeps every name without a dot direct, as Windows does; addresses and dotted names
// still take the proxy.
TEST(SystemProxy, LocalInTheBypassListKeepsDotlessNamesDirect) {
  const UserProxySettings settings{
      .enabled = true, .server = "reg.test:8080", .bypass_list = "*.corp.test;<LOCAL>"};
  auto proxy = resolve_system_proxy(Env{}.reader(), settings);
  EXPECT_EQ(proxy.no_proxy, "corp.test");
  for (std::string address : {"http://intranet/", "https://updates:8443/x", "http://LOCALHOST/"})
    EXPECT_EQ(text(proxy.for_address(*parse_url(address))), "<none>") << address;
  for (std::string address : {"http://update.test/", "https://127.0.0.1/", "http://[::1]/"})
    EXPECT_EQ(text(proxy.for_address(*parse_url(address))), "http://reg.test:8080/") << address;

  const UserProxySettings without{
      .enabled = true, .server = "reg.test:8080", .bypass_list = "*.corp.test"};
  EXPECT_EQ(text(resolve_system_proxy(Env{}.reader(), without)
                     .for_address(*parse_url("http://intranet/"))),
            "http://reg.test:8080/");
}

TEST(SystemProxy, SwitchedOffSettingsAreNotUsed) {
  const UserProxySettings settings{
      .enabled = false, .server = "reg.test:8080", .bypass_list = "a.test"};
  auto proxy = resolve_system_proxy(Env{}.reader(), settings);
  EXPECT_FALSE(proxy.http);
  EXPECT_EQ(proxy.no_proxy, "");
}

TEST(SystemProxy, UnreadableValuesAreNoProxy) {
  Env env{{{"HTTP_PROXY", platform::EnvNotUnicode{}},
           {"http_proxy", "http://lower.test:1"},
           {"HTTPS_PROXY", "[::1"}}};
  auto proxy = resolve_system_proxy(env.reader(), std::nullopt);
  EXPECT_EQ(text(proxy.http), "http://lower.test:1/");
  EXPECT_FALSE(proxy.https);
}

TEST(ProxyAddress, BareHostAndPortIsReadAsHttp) {
  EXPECT_EQ(parse_proxy_address("localhost:3128")->as_str(), "http://localhost:3128/");
  EXPECT_EQ(parse_proxy_address("127.0.0.1:3128")->as_str(), "http://127.0.0.1:3128/");
  EXPECT_EQ(parse_proxy_address("https://p.test")->as_str(), "https://p.test/");
  // The second reading fails too ("invalid IPv6 address"); the error is the first's.
  auto bad = parse_proxy_address("[::1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(url_error_message(bad.error()), "relative URL without a base");
}

}  // namespace
}  // namespace harrowick::update
