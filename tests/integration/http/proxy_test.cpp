// The updater's client through tinyproxy: the system proxy from the environment, a configured
// proxy, the no-proxy choices, and Basic credentials.

#include <gtest/gtest.h>

#include "http_test_support.h"

namespace harrowick::testing {
namespace {

class ProxyTest : public HttpTest {
 protected:
  static bool went_through_proxy(const RecordedRequest& request) {
    auto via = request.header("via");
    return via && via->find("tinyproxy") != std::string::npos;
  }
  static std::string proxy_address(const TinyProxy& proxy, const std::string& credentials = "") {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(proxy.port());
  }
};

TEST_F(ProxyTest, HttpProxyFromTheEnvironment) {
  TinyProxy proxy;
  ScriptedServer server;
  server.route("/feed", {{"body", "via proxy"}});
  ScopedEnv env("HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  auto result = fetch(server.origin() + "/feed");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->body, "via proxy");
  auto seen = server.requests().at(0);
  EXPECT_TRUE(went_through_proxy(seen));
  EXPECT_EQ(seen.line, "GET /feed HTTP/1.1");
}

TEST_F(ProxyTest, HttpsGoesThroughATunnel) {
  TinyProxy proxy;
  ScriptedServer server("localhost");
  server.route("/pkg", {{"body", "tunnelled"}});
  ScopedEnv env("https_proxy", proxy_address(proxy));
  auto result = fetch(server.origin() + "/pkg");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->body, "tunnelled");
  EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(server.port())),
            std::string::npos);
}

TEST_F(ProxyTest, NoProxyAndRequestMethodGoDirect) {
  TinyProxy proxy;
  ScriptedServer server;
  server.route("/feed", {{"body", "direct"}});
  ScopedEnv http("HTTP_PROXY", proxy_address(proxy));
  {
    ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
    ASSERT_TRUE(fetch(server.origin() + "/feed"));
  }
  {
    ScopedEnv method("REQUEST_METHOD", "");
    ASSERT_TRUE(fetch(server.origin() + "/feed"));
  }
  ASSERT_TRUE(fetch(server.origin() + "/feed"));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(went_through_proxy(seen[0]));
  EXPECT_FALSE(went_through_proxy(seen[1]));
  EXPECT_TRUE(went_through_proxy(seen[2]));
}

TEST_F(ProxyTest, BasicCredentialsFromTheProxyAddress) {
  TinyProxy proxy(std::pair<std::string, std::string>{"upd", "s3cret"});
  ScriptedServer plain;
  plain.route("/feed", {{"body", "ok"}});
  ScriptedServer secure("localhost");
  secure.route("/pkg", {{"body", "ok"}});

  ScopedEnv http("HTTP_PROXY", proxy_address(proxy, "upd:s3cret@"));
  ScopedEnv https("HTTPS_PROXY", proxy_address(proxy, "upd:s3cret@"));
  auto allowed = fetch(plain.origin() + "/feed");
  ASSERT_TRUE(allowed) << allowed.error().text();
  EXPECT_EQ(allowed->status, 200);
  EXPECT_FALSE(plain.requests().at(0).header("proxy-authorization"));
  auto tunnelled = fetch(secure.origin() + "/pkg");
  ASSERT_TRUE(tunnelled) << tunnelled.error().text();
  EXPECT_EQ(tunnelled->body, "ok");
}

TEST_F(ProxyTest, ProxyCredentialsGoOnlyToTheirOwnProxy) {
  // The first hop tunnels through a proxy with credentials; its redirect to an "http" address
  // goes through another proxy, which must not receive them.
  TinyProxy tunnel(std::pair<std::string, std::string>{"upd", "s3cret"});
  ScriptedServer plain_proxy;
  const std::string next = "http://127.0.0.1:9/pkg";
  plain_proxy.route(next, {{"body", "ok"}});
  ScriptedServer secure("localhost");
  secure.route("/start", {{"status", 302}, {"headers", {{"Location", next}}}});

  ScopedEnv https("HTTPS_PROXY", proxy_address(tunnel, "upd:s3cret@"));
  ScopedEnv http("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(plain_proxy.port()));
  auto result = fetch(secure.origin() + "/start");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->body, "ok");
  auto seen = plain_proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET " + next + " HTTP/1.1");
  EXPECT_FALSE(seen[0].header("proxy-authorization"));
}

TEST_F(ProxyTest, ProxyThatRefusesMissingCredentials) {
  TinyProxy proxy(std::pair<std::string, std::string>{"upd", "s3cret"});
  ScriptedServer plain;
  plain.route("/feed", {{"body", "ok"}});
  ScriptedServer secure("localhost");
  secure.route("/pkg", {{"body", "ok"}});
  ScopedEnv http("HTTP_PROXY", proxy_address(proxy));
  ScopedEnv https("HTTPS_PROXY", proxy_address(proxy));
  // Over plain HTTP the proxy's own answer is the response; a refused tunnel is a failure.
  auto refused = fetch(plain.origin() + "/feed");
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_EQ(refused->status, 407);
  auto tunnel = fetch(secure.origin() + "/pkg");
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().text(), "error sending request for url (" + secure.origin() + "/pkg)");
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(secure.requests().empty());
}

TEST_F(ProxyTest, ConfiguredProxyAndTheNoProxyFlag) {
  TinyProxy proxy;
  TinyProxy other;
  ScriptedServer server;
  server.route("/feed", {{"body", "ok"}});
  // A configured proxy wins over the environment's, and has no bypass list.
  ScopedEnv env("HTTP_PROXY", proxy_address(other));
  ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
  auto settings = trusting_settings();
  // Parsed, "localhost:<port>" is an address without a host; it serves as
  // "http://localhost:<port>".
  settings.proxy = url("localhost:" + std::to_string(proxy.port()));
  ASSERT_TRUE(fetch(server.origin() + "/feed", settings));
  settings.no_proxy = true;
  ASSERT_TRUE(fetch(server.origin() + "/feed", settings));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(went_through_proxy(seen[0]));
  EXPECT_FALSE(went_through_proxy(seen[1]));
  EXPECT_EQ(other.log().find("GET http://127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace harrowick::testing
