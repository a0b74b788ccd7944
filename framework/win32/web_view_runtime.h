#pragma once

// The runtime behind WebViewRuntime, as the web views of the glue see it.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "framework/win32/web_view.h"
#include "framework/win32/web_view_com.h"

namespace harrowick::framework::win32 {

using CreateEnvironmentFunction = HRESULT STDAPICALLTYPE(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

class LoadedWebViewRuntime final : public WebViewRuntime {
 public:
  // Gets the shared environment, or null and why it could not be made.
  using EnvironmentReady =
      std::function<void(ICoreWebView2Environment* environment, const std::string& error)>;

  // `user_data_folder` is the profile folder, or why there is none.
  LoadedWebViewRuntime(CreateEnvironmentFunction* create,
                       std::expected<std::wstring, std::string> user_data_folder,
                       const EmbeddedAssets* assets);

  // Calls `ready` once the environment exists (at once when it already does); the first call
  // starts making it. A failure is told to everyone waiting, and the next call tries again.
  void with_environment(EnvironmentReady ready);
  void start_environment() override {
    with_environment([](ICoreWebView2Environment*, const std::string&) {});
  }

  const EmbeddedAssets* assets() const { return assets_; }

 private:
  // The thread's COM apartment, held for as long as the runtime's objects may live.
  struct Apartment {
    Apartment();
    ~Apartment();
    bool entered = false;
  } apartment_;
  struct Environment;
  // Shared with the runtime's completion handler, which may outlive this object.
  std::shared_ptr<Environment> environment_;
  const EmbeddedAssets* assets_;
};

// Text for standard error: what failed and the error's description.
std::string com_failure(std::string_view what, HRESULT result);

}  // namespace harrowick::framework::win32
