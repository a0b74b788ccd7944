// The glue in a folder whose WebView2Loader.dll is missing or is not the loader: each build of
// this program sits in such a folder of its own.

#include <gtest/gtest.h>

#include "framework/win32/web_view.h"

namespace harrowick::framework::win32 {
namespace {

class QuietHost final : public GuiHost {
 public:
  std::string answer_bridge_message(const std::string&, const std::string&,
                                    const std::string&) override {
    return {};
  }
  void window_opened(const std::string&) override {}
  void window_closed(const std::string&) override {}
  void run_posted_operations() override {}
  void report(const std::string&) override {}
};

TEST(WebViewLoader, IsLookedForInTheProgramsFolderOnly) {
  // The fake loader of the other test programs is on the search path of none of them; a
  // loader elsewhere on the path is not taken either.
  QuietHost host;
  GuiBackendSetup setup;
  setup.identifier = "app.harrowick.test";
  const auto loaded = load_web_view_runtime(setup, host);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().problem, WebViewRuntimeProblem::LoaderMissing);
  EXPECT_NE(loaded.error().text.find("WebView2Loader.dll"), std::string::npos)
      << loaded.error().text;
  EXPECT_NE(loaded.error().text.find(HARROWICK_EXPECTED_LOADER_TEXT), std::string::npos)
      << loaded.error().text;
}

}  // namespace
}  // namespace harrowick::framework::win32
