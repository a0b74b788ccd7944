// Package reception against a real server: the status test with its texts, every body
// framing, and a body that breaks off.

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "src/update/package_download.h"

namespace harrowick::testing {
namespace {

class PackageDownloadTest : public HttpTest {
 protected:
  std::expected<std::vector<std::uint8_t>, std::string> download(const std::string& address,
                                                                 update::HeaderMap headers = {}) {
    update::OfferedUpdate offered;
    offered.version = "0.2.0";
    offered.download_url = url(address);
    offered.requests = trusting_settings();
    offered.requests.headers = std::move(headers);
    auto result = run_task(update::download_package(offered));
    if (!result)
      return std::unexpected(update::update_error_text(result.error()));
    return std::move(*result);
  }
};

TEST_F(PackageDownloadTest, ReadsEveryFramingWhole) {
  ScriptedServer server("localhost");
  const nlohmann::json answers[] = {
      {{"generate", 300000}, {"mode", "length"}},
      {{"generate", 300000}, {"mode", "chunked"}, {"chunk", 4096}},
      {{"generate", 300000}, {"mode", "close"}},
      {{"status", 299}, {"generate", 1000}},
  };
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    server.route("/p" + std::to_string(i), answers[i]);
    auto package = download(server.origin() + "/p" + std::to_string(i));
    ASSERT_TRUE(package) << package.error();
    const std::size_t expected = answers[i]["generate"];
    ASSERT_EQ(package->size(), expected) << answers[i].dump();
    for (std::size_t k = 0; k < expected; k += 997)
      ASSERT_EQ((*package)[k], k % 256);
  }
  const auto seen = server.requests();
  EXPECT_EQ(seen.at(0).header("accept"), "application/octet-stream");
  EXPECT_EQ(seen.at(0).count("accept"), 1u);
}

TEST_F(PackageDownloadTest, AnEmptyBodyIsAnEmptyPackage) {
  ScriptedServer server;
  server.route("/empty", {{"body", ""}, {"mode", "chunked"}});
  auto package = download(server.origin() + "/empty");
  ASSERT_TRUE(package) << package.error();
  EXPECT_TRUE(package->empty());
}

TEST_F(PackageDownloadTest, StatusOutsideTheSuccessRangeIsRefusedWithItsPhrase) {
  ScriptedServer server;
  const std::pair<int, std::string> cases[] = {
      {304, "304 Not Modified"},          {404, "404 Not Found"},
      {418, "418 I'm a teapot"},          {419, "419 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) {
    const std::string target = "/s" + std::to_string(status);
    server.route(target, {{"status", status}, {"body", "not a package"}});
    auto package = download(server.origin() + target);
    ASSERT_FALSE(package) << status;
    EXPECT_EQ(package.error(), "`Download request failed with status: " + text + "`");
  }
}

TEST_F(PackageDownloadTest, ABodyThatBreaksOffLeavesNothing) {
  ScriptedServer server;
  server.route("/short", {{"generate", 100000}, {"mode", "broken"}});
  server.route("/short-chunk", {{"generate", 100000}, {"mode", "broken_chunked"}, {"chunk", 8192}});
  for (const char* target : {"/short", "/short-chunk"}) {
    auto package = download(server.origin() + target);
    ASSERT_FALSE(package) << target;
    EXPECT_EQ(package.error(), "error decoding response body");
  }
}

TEST_F(PackageDownloadTest, ExtraHeadersMayNameTheirOwnAccept) {
  ScriptedServer server;
  server.route("/p", {{"body", "x"}});
  update::HeaderMap headers;
  headers.set("Accept", "application/zip");
  ASSERT_TRUE(download(server.origin() + "/p", headers));
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("accept"), "application/zip");
  EXPECT_EQ(seen.count("accept"), 1u);
}

TEST_F(PackageDownloadTest, UnreachableServerIsASendingError) {
  const std::string address = "http://127.0.0.1:9/package.zip";
  auto package = download(address);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error(), "error sending request for url (" + address + ")");
}

}  // namespace
}  // namespace harrowick::testing
