// The updater's HTTP client against real servers: TLS with a CA made for the run, redirects,
// bodies in every framing, and what went out on the wire.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "http_test_support.h"

namespace harrowick::testing {
namespace {

using update::HttpError;

class HttpClientTest : public HttpTest {};

TEST_F(HttpClientTest, SendsTheUpdaterHeadersOverTls) {
  ScriptedServer server("localhost");
  server.route("/feed", {{"body", "hello"}});
  update::HeaderMap headers;
  headers.set("Accept", "application/json");
  auto result = fetch(server.origin() + "/feed?x={a}#frag", trusting_settings(), headers);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "hello");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET /feed?x={a} HTTP/1.1");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].count("accept"), 1u);
  EXPECT_EQ(seen[0].header("user-agent"), std::string(update::updater_user_agent()));
  EXPECT_EQ(seen[0].header("host"), "localhost:" + std::to_string(server.port()));
  EXPECT_FALSE(seen[0].header("accept-encoding"));
  EXPECT_FALSE(seen[0].header("referer"));
}

TEST_F(HttpClientTest, DefaultAcceptGoesOutWhenTheRequestHasNone) {
  ScriptedServer server;
  server.route("/", {{"body", ""}});
  update::HeaderMap headers;
  headers.set("User-Agent", "custom/1");
  ASSERT_TRUE(fetch(server.origin() + "/", trusting_settings(), headers));
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("accept"), "*/*");
  EXPECT_EQ(seen.header("user-agent"), "custom/1");
  EXPECT_EQ(seen.count("user-agent"), 1u);
}

TEST_F(HttpClientTest, RefusesCertificatesThatDoNotProveTheHost) {
  for (std::string stem : {"selfsigned", "wronghost"}) {
    SCOPED_TRACE(stem);
    ScriptedServer server(stem);
    server.route("/x", {{"body", "secret"}});
    auto result = fetch(server.origin() + "/x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "error sending request for url (" + server.origin() + "/x)");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(HttpClientTest, DangerousFlagsRelaxOnlyWhatTheyName) {
  ScriptedServer wrong_host("wronghost");
  wrong_host.route("/x", {{"body", "ok"}});
  EXPECT_TRUE(fetch(wrong_host.origin() + "/x", trusting_settings(), {},
                    {.accept_invalid_hostnames = true}));
  // Not verifying names still verifies the chain.
  ScriptedServer self_signed("selfsigned");
  self_signed.route("/x", {{"body", "ok"}});
  EXPECT_FALSE(fetch(self_signed.origin() + "/x", trusting_settings(), {},
                     {.accept_invalid_hostnames = true}));
  EXPECT_TRUE(
      fetch(self_signed.origin() + "/x", trusting_settings(), {}, {.accept_invalid_certs = true}));
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  ScriptedServer server;
  for (int i = 0; i < 11; ++i)
    server.route(
        "/r" + std::to_string(i),
        {{"status", i % 2 ? 302 : 308}, {"headers", {{"Location", "/r" + std::to_string(i + 1)}}}});
  server.route("/r11", {{"body", "end"}});

  auto ten = fetch(server.origin() + "/r1");
  ASSERT_TRUE(ten) << ten.error().text();
  EXPECT_EQ(ten->body, "end");
  EXPECT_EQ(ten->final_url, server.origin() + "/r11");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[10].line, "GET /r11 HTTP/1.1");
  EXPECT_EQ(seen[10].header("referer"), server.origin() + "/r10");

  auto eleven = fetch(server.origin() + "/r0");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().text(),
            "error following redirect for url (" + server.origin() + "/r11)");
}

TEST_F(HttpClientTest, RedirectSchemesAndReferer) {
  ScriptedServer plain;
  plain.route("/landing", {{"body", "plain"}});
  ScriptedServer secure("localhost");
  secure.route("/down",
               {{"status", 301}, {"headers", {{"Location", plain.origin() + "/landing"}}}});
  secure.route("/ftp", {{"status", 302}, {"headers", {{"Location", "ftp://127.0.0.1/pkg"}}}});
  secure.route("/nowhere", {{"status", 302}});
  secure.route("/multiple", {{"status", 300}, {"headers", {{"Location", "/x"}}}});

  auto down = fetch(secure.origin() + "/down#f");
  ASSERT_TRUE(down) << down.error().text();
  EXPECT_EQ(down->body, "plain");
  EXPECT_FALSE(plain.requests().at(0).header("referer"));

  auto ftp = fetch(secure.origin() + "/ftp");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().text(), "error following redirect for url (ftp://127.0.0.1/pkg)");

  auto no_location = fetch(secure.origin() + "/nowhere");
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status, 302);
  auto multiple = fetch(secure.origin() + "/multiple");
  ASSERT_TRUE(multiple);
  EXPECT_EQ(multiple->status, 300);
}

// The updater's clients speak only https unless plain HTTP is allowed: an "http" address is a
// builder error, a redirect to one a redirect error; https to https still follows.
TEST_F(HttpClientTest, HttpsOnlyRefusesPlainAddressesAndRedirects) {
  ScriptedServer plain;
  plain.route("/landing", {{"body", "plain"}});
  ScriptedServer secure("localhost");
  secure.route("/down",
               {{"status", 307}, {"headers", {{"Location", plain.origin() + "/landing"}}}});
  secure.route("/along", {{"status", 308}, {"headers", {{"Location", "/landing"}}}});
  secure.route("/landing", {{"body", "secure"}});

  const auto plain_address = plain.origin() + "/landing";
  auto direct = fetch(plain_address, trusting_settings(), {}, {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text(), "builder error for url (" + plain_address + ")");
  auto down = fetch(secure.origin() + "/down", trusting_settings(), {}, {});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text(), "error following redirect for url (" + plain_address + ")");
  EXPECT_TRUE(plain.requests().empty());

  auto along = fetch(secure.origin() + "/along", trusting_settings(), {}, {});
  ASSERT_TRUE(along) << along.error().text();
  EXPECT_EQ(along->body, "secure");
}

TEST_F(HttpClientTest, CredentialsLeaveTheAddressAndStayBehindOnAnotherHost) {
  ScriptedServer server;
  const std::string port = std::to_string(server.port());
  server.route("/start", {{"status", 307}, {"headers", {{"Location", "/same"}}}});
  server.route("/same", {{"status", 302},
                         {"headers", {{"Location", "http://localhost:" + port + "/other"}}}});
  server.route("/other", {{"status", 302},
                          {"headers", {{"Location", "http://127.0.0.1:" + port + "/back"}}}});
  server.route("/back", {{"body", "done"}});
  update::HeaderMap headers;
  headers.set("Cookie", "a=1");
  auto result =
      fetch("http://us%40er:p%3Ass@127.0.0.1:" + port + "/start", trusting_settings(), headers);
  ASSERT_TRUE(result) << result.error().text();
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].line, "GET /start HTTP/1.1");
  // "us@er:p:ss" in Basic form.
  EXPECT_EQ(seen[0].header("authorization"), "Basic dXNAZXI6cDpzcw==");
  EXPECT_EQ(seen[1].header("authorization"), "Basic dXNAZXI6cDpzcw==");
  EXPECT_EQ(seen[1].header("cookie"), "a=1");
  EXPECT_EQ(seen[1].header("referer"), "http://127.0.0.1:" + port + "/start");
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(seen[i].header("authorization")) << i;
    EXPECT_FALSE(seen[i].header("cookie")) << i;
  }
  EXPECT_EQ(seen[3].header("referer"), "http://localhost:" + port + "/other");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsCanBeFetched) {
  for (std::string address : {"ftp://127.0.0.1/pkg", "file:///etc/hostname"}) {
    auto result = fetch(address);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "builder error for url (" + address + ")");
  }
}

TEST_F(HttpClientTest, UnreachableServer) {
  ScriptedServer server;
  std::string gone = "http://127.0.0.1:" + std::to_string(server.port() == 9 ? 10 : 9) + "/feed";
  auto result = fetch(gone);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "error sending request for url (" + gone + ")");
}

TEST_F(HttpClientTest, BodiesInEveryFraming) {
  ScriptedServer server("localhost");
  std::string text(200000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + i % 26);
  server.route("/length", {{"body", text}});
  server.route("/chunked", {{"body", text}, {"mode", "chunked"}, {"chunk", 1000}});
  server.route("/tiny", {{"body", "abc"}, {"mode", "chunked"}, {"chunk", 1}});
  server.route("/close", {{"body", text}, {"mode", "close"}});
  server.route("/empty", {{"body", ""}, {"mode", "chunked"}});
  for (std::string path : {"/length", "/chunked", "/close"}) {
    auto result = fetch(server.origin() + path);
    ASSERT_TRUE(result) << path;
    EXPECT_FALSE(result->body_failed) << path;
    EXPECT_EQ(result->body, text) << path;
  }
  auto tiny = fetch(server.origin() + "/tiny");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->body, "abc");
  auto empty = fetch(server.origin() + "/empty");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->body_failed);
  EXPECT_EQ(empty->body, "");
}

TEST_F(HttpClientTest, BodyThatBreaksOffIsAFailure) {
  ScriptedServer server;
  server.route("/short", {{"body", std::string(5000, 'p')}, {"mode", "broken"}});
  server.route("/chunk", {{"body", std::string(5000, 'p')}, {"mode", "broken_chunked"}});
  for (std::string path : {"/short", "/chunk"}) {
    auto result = fetch(server.origin() + path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->body_failed) << path;
  }
}

TEST_F(HttpClientTest, EveryStatusComesBackAsAResponse) {
  ScriptedServer server;
  for (int status : {204, 304, 404, 500, 599}) {
    server.route("/s", {{"status", status}, {"body", status == 204 || status == 304 ? "" : "x"}});
    auto result = fetch(server.origin() + "/s");
    ASSERT_TRUE(result) << status;
    EXPECT_EQ(result->status, status);
  }
}

TEST_F(HttpClientTest, TimeOutBoundsTheRequest) {
  ScriptedServer server;
  server.route("/slow", {{"delay", 30}, {"body", "late"}});
  auto settings = trusting_settings();
  settings.timeout = std::chrono::milliseconds(300);
  auto result = fetch(server.origin() + "/slow", settings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "error sending request for url (" + server.origin() + "/slow)");
}

TEST_F(HttpClientTest, AwaitingAnAnswerLeavesTheRunTimeFree) {
  ScriptedServer server;
  server.route("/slow", {{"delay", 2}, {"body", "late"}});
  // One worker thread: if the request held it, the timer could not fire before the answer.
  asio::thread_pool pool(1);
  std::atomic<int> order{0};
  int timer_done = 0;
  int fetch_done = 0;
  auto timer = [&]() -> asio::awaitable<void> {
    asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await wait.async_wait(asio::use_awaitable);
    timer_done = ++order;
  };
  auto request = [&]() -> asio::awaitable<void> {
    auto client = update::build_update_client(trusting_settings(), kPlainHttpAllowed,
                                              update::kPackageCeiling);
    auto response = co_await client->get(url(server.origin() + "/slow"), {});
    EXPECT_TRUE(response);
    fetch_done = ++order;
  };
  auto fetched = asio::co_spawn(pool, request(), asio::use_future);
  auto ticked = asio::co_spawn(pool, timer(), asio::use_future);
  fetched.get();
  ticked.get();
  pool.join();
  EXPECT_EQ(timer_done, 1);
  EXPECT_EQ(fetch_done, 2);
}

}  // namespace
}  // namespace harrowick::testing
