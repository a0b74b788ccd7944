// The Win32 + WebView2 backend: the GUI backend module's body. It calls nothing of the core but
// through the GuiHost / GuiBackend interface.

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/gui_backend.h"
#include "framework/win32/main_window.h"
#include "framework/win32/message_dialog.h"
#include "framework/win32/message_loop.h"
#include "framework/win32/runtime_missing_dialog.h"
#include "framework/win32/web_view.h"
#include "framework/win32/window_icon.h"
#include "framework/window_operations.h"

namespace harrowick::framework::win32 {
namespace {

// The loop thread's OLE apartment (the web view's drag and drop and clipboard need it), held
// for the backend's life.
struct OleApartment {
  OleApartment() : entered(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleApartment() {
    if (entered)
      OleUninitialize();
  }
  bool entered;
};

// The web views' runtime, or why the machine has none that the program can use.
using LoadedRuntime = std::expected<std::unique_ptr<WebViewRuntime>, WebViewRuntimeError>;

// A window's web view while it is being made: whether that has ended, and why it failed.
struct WebViewMaking {
  bool ended = false;
  std::optional<std::string> failure;
};

class Win32Backend final : public GuiBackend {
 public:
  Win32Backend(GuiHost& host, const GuiBackendSetup& setup, std::unique_ptr<OleApartment> apartment,
               std::unique_ptr<MessageLoop> loop, LoadedRuntime runtime)
      : host_(host),
        product_name_(setup.product_name),
        window_icon_(setup.window_icon),
        apartment_(std::move(apartment)),
        loop_(std::move(loop)),
        runtime_(std::move(runtime)) {}
  ~Win32Backend() override {
    // The windows go first, telling nobody: the host is going too.
    windows_.clear();
    if (runtime_)
      runtime_->reset();
  }

  std::expected<void, std::string> create_window(GuiWindowSpec spec) override;
  void window_op(const std::string& label, WindowOp op, const std::string& address) override {
    carry_out_window_op(windows_, label, op, address);
  }
  void hide_all() override { hidden_.hide_all(windows_); }
  void show_hidden_by_hide_all() override { hidden_.show_again(windows_); }
  void run() override { loop_->run(); }
  void wake() override { loop_->wake(); }
  void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> done) override;

 private:
  void window_destroyed(const std::string& label);
  // The window icons, made when the first window needs them; null when there is no icon.
  const WindowIcons* icons();

  GuiHost& host_;
  std::string product_name_;
  std::function<const RgbaImage*()> window_icon_;
  std::unique_ptr<OleApartment> apartment_;
  std::unique_ptr<MessageLoop> loop_;
  LoadedRuntime runtime_;
  std::optional<std::unique_ptr<WindowIcons>> icons_;
  WindowsByLabel<MainWindow> windows_;
  HiddenWindows hidden_;
};

std::expected<void, std::string> Win32Backend::create_window(GuiWindowSpec spec) {
  if (windows_.contains(spec.label))
    return std::unexpected("a window labelled \"" + spec.label + "\" is already open");
  if (!runtime_) {
    // No window without a runtime: the user is told why, and the caller once the user has read
    // it.
    show_runtime_missing_dialog(product_name_,
                                {runtime_.error().installed_version, kRequiredRuntimeVersion});
    return std::unexpected(runtime_.error().text);
  }
  const std::string label = spec.label;
  auto made = MainWindow::create(spec, icons(), [this, label] { window_destroyed(label); });
  if (!made)
    return std::unexpected(made.error());
  MainWindow& window = **made;
  const HWND handle = window.handle();
  auto making = std::make_shared<WebViewMaking>();
  WebViewEvents events;
  // After the runtime's callback has returned: closing frees the web view that called.
  events.close_requested = [handle] { PostMessageW(handle, WM_CLOSE, 0, 0); };
  events.page_load_ended = [this, label] { host_.page_load_ended(label); };
  events.ready = [making] { making->ended = true; };
  events.failed = [this, label, making](const std::string& text) {
    if (!making->ended) {
      // The caller hears of it: the window could not be built.
      making->ended = true;
      making->failure = text;
      return;
    }
    host_.report("harrowick: the web view of window \"" + label + "\" failed: " + text);
    // It loads nothing more: whatever waits for its page waits no longer.
    host_.page_load_ended(label);
  };
  window.attach(create_web_view(**runtime_, handle, spec, host_, std::move(events)));
  windows_.emplace(label, std::move(*made));
  window.show_first();
  // The window is built once its web view is, or fails with it. The runtime answers through the
  // thread's messages, which are handled meanwhile; the program's own work waits.
  loop_->run_until([&] { return making->ended || !windows_.contains(label); });
  const auto built = windows_.find(label);
  if (built == windows_.end())
    return {};  // closed by its user meanwhile: the loop ends as for any last window
  if (making->failure) {
    windows_.erase(built);  // gone, telling nobody
    return std::unexpected(*making->failure);
  }
  host_.window_opened(label);
  return {};
}

const WindowIcons* Win32Backend::icons() {
  if (!icons_) {
    const RgbaImage* icon = window_icon_ ? window_icon_() : nullptr;
    icons_ = icon ? WindowIcons::from_rgba(*icon) : nullptr;
  }
  return icons_->get();
}

void Win32Backend::window_destroyed(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end())
    return;
  // The window is already gone; its object goes with the record.
  windows_.erase(found);
  host_.window_closed(label);
  if (windows_.empty())
    MessageLoop::quit();
}

void Win32Backend::show_message_dialog(const MessageDialog& dialog,
                                       std::function<void(bool)> done) {
  // The answer comes back to the loop thread, like every other callback of the backend.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
  show_message_dialog_on_own_thread(dialog, [loop = loop_.get(), shared](bool ok) {
    if (!loop->post([shared, ok] { (*shared)(ok); }))
      (*shared)(ok);  // the loop takes no more messages: answered here rather than never
  });
}

GuiBackend* create_backend(GuiHost& host, const GuiBackendSetup& setup, std::string& error) {
  auto apartment = std::make_unique<OleApartment>();
  auto loop = MessageLoop::create([&host] { host.run_posted_operations(); });
  if (!loop) {
    error = loop.error();
    return nullptr;
  }
  // A machine without a usable runtime still gets a backend: its windows fail, each with the
  // runtime dialog. A program without its loader is broken, and gets none.
  auto runtime = load_web_view_runtime(setup, host);
  if (!runtime && runtime.error().problem == WebViewRuntimeProblem::LoaderMissing) {
    error = runtime.error().text;
    return nullptr;
  }
  // A first window is coming: the runtime's browser process starts while it is being built.
  if (runtime && !setup.first_page_host.empty())
    (*runtime)->start_environment();
  return new Win32Backend(host, setup, std::move(apartment), std::move(*loop), std::move(runtime));
}

}  // namespace
}  // namespace harrowick::framework::win32

extern "C" __declspec(dllexport) harrowick::framework::GuiBackend* harrowick_create_gui_backend(
    harrowick::framework::GuiHost& host, const harrowick::framework::GuiBackendSetup& setup,
    std::string& error) {
  return harrowick::framework::win32::create_backend(host, setup, error);
}

static_assert(std::is_same_v<decltype(harrowick_create_gui_backend),
                             harrowick::framework::CreateGuiBackendFunction>);
