// The page-side half of the WebView2 bridge with the framework's page script, run in Node with
// a stand-in window: the scripts are portable text, so they are checked on every system.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/page_scripts.h"
#include "framework/win32/web_view_scripts.h"

namespace harrowick::framework::win32 {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WebView2BridgeScripts, CarryRequestsAndRepliesInTheMainFrameOnly) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "webview2_bridge_scripts";
  std::filesystem::create_directories(dir);
  const std::string key = "0123456789abcdef0123456789abcdef";
  write(dir / "relay.js", bridge_relay_script());
  write(dir / "page.js", main_frame_only(bridge_page_script(key)));
  const std::string command = std::string(HARROWICK_NODE) + " " + HARROWICK_SOURCE_DIR +
                              "/tests/unit/framework/data/webview2_bridge_harness.js " +
                              (dir / "relay.js").string() + " " + (dir / "page.js").string() + " " +
                              key;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace harrowick::framework::win32
