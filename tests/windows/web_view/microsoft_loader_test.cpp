// Microsoft's own WebView2Loader.dll from the SDK, beside this program: the version comparison
// that the glue leaves to it takes the runtime's version text as the loader reports it (with a
// channel name after the numbers) and compares numbers, not texts.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/win32/web_view.h"
#include "tests/windows/web_view/installed_versions.h"

namespace harrowick::framework::win32 {
namespace {

using CompareVersionsFunction = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, int*);

TEST(MicrosoftLoader, ComparesVersionsByTheirNumbersAndIgnoresTheChannel) {
  const HMODULE loader =
      LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  ASSERT_NE(loader, nullptr);
  auto* compare = reinterpret_cast<CompareVersionsFunction*>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CompareBrowserVersions")));
  ASSERT_NE(compare, nullptr);
  const std::wstring required(kRequiredRuntimeVersion.begin(), kRequiredRuntimeVersion.end());
  for (const auto& version : test::kInstalledVersions) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(version.text)));
    int order = 2;
    ASSERT_EQ(compare(version.text, required.c_str(), &order), S_OK);
    EXPECT_EQ(order, version.order);
  }
  FreeLibrary(loader);
}

}  // namespace
}  // namespace harrowick::framework::win32
