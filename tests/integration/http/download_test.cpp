// Package reception against a real server: the request on the wire, the status test with its
// texts, and bodies in every framing, whole or broken off.

#include <functional>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "src/update/install/download.h"

namespace harrowick::testing {
namespace {

using update::PackageRequest;
using Package = std::expected<update::ByteBuffer, update::UpdateError>;

// Offered by an updater whose request settings `adjust` may change. Most tests serve the
// package over plain HTTP, which only "dangerousInsecureTransportProtocol" allows.
PackageRequest offered(const std::string& address,
                       const std::function<void(update::RequestSettings&)>& adjust = {},
                       bool insecure_transport = true) {
  PackageRequest request{.address = url(address),
                         .requests = trusting_settings(),
                         .transport = {.allow_plain_http = insecure_transport}};
  if (adjust)
    adjust(request.requests);
  return request;
}

Package download(const PackageRequest& update, const update::DownloadCallbacks& callbacks = {}) {
  return run_task(update::download_package(update, callbacks));
}

std::string text(const Package& package) {
  if (!package)
    return update::update_error_text(package.error());
  return std::string(package->text());
}

class DownloadTest : public HttpTest {};

TEST_F(DownloadTest, RequestOnTheWire) {
  ScriptedServer server("localhost");
  server.route("/pkg.exe", {{"body", "MZ package"}});
  const std::string port = std::to_string(server.port());
  const std::string address = "https://dl%20user:pa%3Ass@localhost:" + port + "/pkg.exe#part";
  EXPECT_EQ(text(download(offered(address))), "MZ package");
  const auto own_headers = [](update::RequestSettings& requests) {
    requests.headers.set("Accept", "application/x-msdownload");
    requests.headers.set("User-Agent", "studio-fetch");
  };
  EXPECT_EQ(text(download(offered(address, own_headers))), "MZ package");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].line, "GET /pkg.exe HTTP/1.1");
  EXPECT_EQ(seen[0].header("accept"), "application/octet-stream");
  EXPECT_EQ(seen[0].count("accept"), 1u);
  EXPECT_EQ(seen[0].header("user-agent"), std::string(update::updater_user_agent()));
  EXPECT_EQ(seen[0].header("authorization"), "Basic ZGwgdXNlcjpwYTpzcw==");
  EXPECT_EQ(seen[0].header("host"), "localhost:" + port);
  EXPECT_FALSE(seen[0].header("accept-encoding"));
  EXPECT_EQ(seen[1].header("accept"), "application/x-msdownload");
  EXPECT_EQ(seen[1].header("user-agent"), "studio-fetch");
  EXPECT_EQ(seen[1].count("user-agent"), 1u);
}

TEST_F(DownloadTest, StatusTest) {
  ScriptedServer server;
  const std::pair<int, std::string> cases[] = {
      {200, "body"},
      {299, "body"},
      {304, "`Download request failed with status: 304 Not Modified`"},
      {404, "`Download request failed with status: 404 Not Found`"},
      {407, "`Download request failed with status: 407 Proxy Authentication Required`"},
      {418, "`Download request failed with status: 418 I'm a teapot`"},
      {419, "`Download request failed with status: 419 <unknown status code>`"},
      {500, "`Download request failed with status: 500 Internal Server Error`"},
      {599, "`Download request failed with status: 599 <unknown status code>`"},
      {302, "`Download request failed with status: 302 Found`"},  // no "location"
  };
  for (const auto& [status, expected] : cases) {
    server.route("/pkg", {{"status", status}, {"body", status == 304 ? "" : "body"}});
    EXPECT_EQ(text(download(offered(server.origin() + "/pkg"))), expected) << status;
  }
}

TEST_F(DownloadTest, BodiesInEveryFraming) {
  ScriptedServer server;
  std::string package(300000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i)
    package[i] = static_cast<char>(i * 7 % 251);
  const std::string b64 = [&] {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < package.size(); i += 3) {
      unsigned n = static_cast<unsigned char>(package[i]) << 16 |
                   static_cast<unsigned char>(package[i + 1]) << 8 |
                   static_cast<unsigned char>(package[i + 2]);
      for (int shift : {18, 12, 6, 0})
        out += kAlphabet[(n >> shift) & 63];
    }
    return out;
  }();
  for (std::string mode : {"length", "chunked", "close"}) {
    server.route("/pkg", {{"body_b64", b64}, {"mode", mode}, {"chunk", 4093}});
    EXPECT_EQ(text(download(offered(server.origin() + "/pkg"))), package) << mode;
  }
  server.route("/pkg", {{"body", "abc"}, {"mode", "chunked"}, {"chunk", 1}});
  EXPECT_EQ(text(download(offered(server.origin() + "/pkg"))), "abc");
  for (std::string mode : {"length", "chunked", "close"}) {
    server.route("/pkg", {{"body", ""}, {"mode", mode}});
    auto empty = download(offered(server.origin() + "/pkg"));
    ASSERT_TRUE(empty) << mode;
    EXPECT_TRUE(empty->empty()) << mode;
  }
}

TEST_F(DownloadTest, BodyThatBreaksOffLeavesNothing) {
  ScriptedServer server;
  for (std::string mode : {"broken", "broken_chunked"}) {
    server.route("/pkg", {{"body", std::string(100000, 'p')}, {"mode", mode}});
    EXPECT_EQ(text(download(offered(server.origin() + "/pkg"))), "error decoding response body")
        << mode;
  }
}

TEST_F(DownloadTest, ProgressCarriesTheAnnouncedLength) {
  ScriptedServer server;
  server.route("/pkg", {{"body", std::string(10000, 'p')}});
  std::size_t received = 0;
  std::optional<std::uint64_t> announced;
  bool finished = false;
  update::DownloadCallbacks callbacks{[&](std::size_t length, std::optional<std::uint64_t> total) {
                                        received += length;
                                        announced = total;
                                      },
                                      [&] { finished = true; }};
  ASSERT_TRUE(download(offered(server.origin() + "/pkg"), callbacks));
  EXPECT_EQ(received, 10000u);
  EXPECT_EQ(announced, 10000u);
  EXPECT_TRUE(finished);

  server.route("/pkg", {{"body", "x"}, {"mode", "chunked"}});
  ASSERT_TRUE(download(offered(server.origin() + "/pkg"), callbacks));
  EXPECT_FALSE(announced);
}

TEST_F(DownloadTest, DownloadHasNoTimeOutWhateverTheUpdaterHeld) {
  ScriptedServer server;
  server.route("/pkg", {{"delay", 1.5}, {"body", "late but whole"}});
  const auto update = offered(server.origin() + "/pkg", [](update::RequestSettings& requests) {
    requests.timeout = std::chrono::milliseconds(200);
  });
  EXPECT_EQ(text(download(update)), "late but whole");
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAddresses) {
  EXPECT_EQ(text(download(offered("ftp://127.0.0.1/pkg.exe"))),
            "builder error for url (ftp://127.0.0.1/pkg.exe)");
  // The refusal names the address without its password.
  EXPECT_EQ(text(download(offered("ftp://user:secret@127.0.0.1/pkg.exe"))),
            "builder error for url (ftp://127.0.0.1/pkg.exe)");
}

// Without "dangerousInsecureTransportProtocol" the package never travels in the clear: neither
// an "http" address nor a redirect from "https" to "http" is followed, and nothing is asked of
// the plain server. With it, both are downloaded.
TEST_F(DownloadTest, PlainHttpOnlyWithTheInsecureTransportSetting) {
  ScriptedServer plain;
  plain.route("/pkg.zip", {{"body", "PK plain"}});
  ScriptedServer secure("localhost");
  secure.route("/pkg.zip",
               {{"status", 302}, {"headers", {{"Location", plain.origin() + "/pkg.zip"}}}});
  const std::string plain_address = plain.origin() + "/pkg.zip";
  struct Case {
    std::string address;
    bool insecure_transport;
    std::string outcome;
  };
  const Case cases[] = {
      {plain_address, false, "builder error for url (" + plain_address + ")"},
      {secure.origin() + "/pkg.zip", false,
       "error following redirect for url (" + plain_address + ")"},
      {plain_address, true, "PK plain"},
      {secure.origin() + "/pkg.zip", true, "PK plain"},
  };
  for (const auto& c : cases) {
    const std::size_t asked = plain.requests().size();
    EXPECT_EQ(text(download(offered(c.address, {}, c.insecure_transport))), c.outcome) << c.address;
    EXPECT_EQ(plain.requests().size() - asked, c.insecure_transport ? 1u : 0u) << c.address;
  }
}

TEST_F(DownloadTest, UnreachableServerIsASendingError) {
  const std::string address = "http://127.0.0.1:9/package.zip";
  EXPECT_EQ(text(download(offered(address))), "error sending request for url (" + address + ")");
}

TEST(AnnouncedLength, ReadsOnlyAnUnsigned64BitNumber) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"12 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    update::HeaderMap headers;
    headers.set("Content-Length", value);
    EXPECT_EQ(update::announced_length(headers), expected) << value;
  }
  EXPECT_EQ(update::announced_length({}), std::nullopt);
}

}  // namespace
}  // namespace harrowick::testing
