#pragma once

// The WebView2 side of the Windows GUI backend: the loader library, the runtime check, and one
// web view inside a window. The window, the loop and the dialogs (backend.cpp and its
// neighbours) use only this header; everything that speaks the SDK's COM interfaces is behind it.
// Everything here runs on the event-loop thread.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/gui_backend.h"

namespace harrowick::framework::win32 {

// The oldest runtime whose interfaces the glue was written against.
inline constexpr std::string_view kRequiredRuntimeVersion = "145.0.3800.47";

// Why no web view can be made.
enum class WebViewRuntimeProblem {
  LoaderMissing,   // WebView2Loader.dll is not beside the program, or lacks its functions
  RuntimeMissing,  // no WebView2 runtime is installed
  RuntimeTooOld,   // the installed runtime is older than kRequiredRuntimeVersion
};

struct WebViewRuntimeError {
  WebViewRuntimeProblem problem;
  std::string text;               // what went wrong, for standard error
  std::string installed_version;  // RuntimeTooOld: the runtime's own version text
};

// The loader library, loaded once from the program's own folder, and the environment that every
// web view of the process shares (made on first use, asynchronously).
class WebViewRuntime {
 public:
  virtual ~WebViewRuntime() = default;
  // Starts making the environment ahead of the first web view, so that the runtime's browser
  // process starts while the window is still being built. Should it fail, the first web view
  // tries again and tells why.
  virtual void start_environment() = 0;
};

// Loads WebView2Loader.dll with LoadLibraryW from the program's folder only and checks that a
// runtime is installed and is not older than kRequiredRuntimeVersion; returns without waiting
// for the environment.
std::expected<std::unique_ptr<WebViewRuntime>, WebViewRuntimeError> load_web_view_runtime(
    const GuiBackendSetup& setup, GuiHost& host);

struct WebViewEvents {
  // The web view is made and set up (its settings, handlers and page scripts are in place) and
  // starts loading its first page. Told once, and never after `failed`.
  std::function<void()> ready;
  // The page called window.close(); the window closes as if its user had closed it.
  std::function<void()> close_requested;
  // A main-frame navigation has ended, whether its page loaded, failed or was refused.
  std::function<void()> page_load_ended;
  // The web view cannot go on (it could not be made or set up, or its runtime is gone); the text
  // says why.
  std::function<void(const std::string& text)> failed;
};

// One web view filling a window's client area.
class WebView {
 public:
  virtual ~WebView() = default;
  // Operations asked for before the controller exists are kept and done in order once it does.
  virtual void navigate(const std::string& address) = 0;
  // The parent's client area changed.
  virtual void fit(const RECT& client) = 0;
  virtual void set_visible(bool visible) = 0;
  // Moves the keyboard focus into the page.
  virtual void focus() = 0;
};

// Starts making the web view inside `parent` for the window described by `spec` (its address,
// page scripts and navigation handlers); `host` answers the page bridge and hears what the web
// view has to say about its page's process. Pages get no dialogs of their own, and a page whose
// process died is loaded again, a few times in a row at most.
std::unique_ptr<WebView> create_web_view(WebViewRuntime& runtime, HWND parent,
                                         const GuiWindowSpec& spec, GuiHost& host,
                                         WebViewEvents events);

}  // namespace harrowick::framework::win32
