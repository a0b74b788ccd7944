// The GTK 3 + WebKitGTK backend: the GUI backend module's body. It calls nothing of the core
// but through the GuiHost / GuiBackend interface.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/gtk/main_window.h"
#include "framework/gtk/message_dialog.h"
#include "framework/gtk/message_loop.h"
#include "framework/gtk/web_view.h"
#include "framework/gtk/web_view_runtime.h"
#include "framework/gui_backend.h"
#include "framework/window_operations.h"

namespace harrowick::framework::gtk {
namespace {

class GtkBackend final : public GuiBackend {
 public:
  GtkBackend(GuiHost& host, const GuiBackendSetup& setup)
      : host_(host),
        window_icon_(setup.window_icon),
        loop_([&host] { host.run_posted_operations(); }),
        runtime_(setup, host) {}
  ~GtkBackend() override {
    // The windows go first, telling nobody: the host is going too.
    windows_.clear();
  }

  std::expected<void, std::string> create_window(GuiWindowSpec spec) override;
  void window_op(const std::string& label, WindowOp op, const std::string& address) override {
    carry_out_window_op(windows_, label, op, address);
  }
  void hide_all() override { hidden_.hide_all(windows_); }
  void show_hidden_by_hide_all() override { hidden_.show_again(windows_); }
  void run() override { loop_.run(); }
  void wake() override { loop_.wake(); }
  void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> done) override {
    gtk::show_message_dialog(dialog, std::move(done));
  }

  WebViewRuntime& runtime() { return runtime_; }

 private:
  void window_destroyed(const std::string& label);

  GuiHost& host_;
  const std::function<const RgbaImage*()> window_icon_;
  MessageLoop loop_;
  WebViewRuntime runtime_;
  WindowsByLabel<MainWindow> windows_;
  HiddenWindows hidden_;
};

std::expected<void, std::string> GtkBackend::create_window(GuiWindowSpec spec) {
  const auto context = runtime_.context();
  if (!context)
    return std::unexpected(context.error());
  const std::string label = spec.label;
  auto view = WebView::create(runtime_, *context, spec, host_, [this, label] {
    if (const auto found = windows_.find(label); found != windows_.end())
      found->second->close();
  });
  // The load starts before the window around the view exists: the web process starts, and the
  // network process connects to the page's server, while the toolkit builds and maps the window.
  view->load_first();
  auto window = MainWindow::create(spec, window_icon_ ? window_icon_() : nullptr,
                                   [this, label] { window_destroyed(label); });
  MainWindow* raw = window.get();
  window->attach(std::move(view));
  host_.window_opened(label);
  windows_[label] = std::move(window);
  raw->show_first();
  return {};
}

void GtkBackend::window_destroyed(const std::string& label) {
  host_.window_closed(label);
  windows_.erase(label);  // the window's object goes with its widget
  if (windows_.empty())
    loop_.quit();
}

}  // namespace
}  // namespace harrowick::framework::gtk

extern "C" __attribute__((visibility("default"))) harrowick::framework::GuiBackend*
harrowick_create_gui_backend(harrowick::framework::GuiHost& host,
                             const harrowick::framework::GuiBackendSetup& setup,
                             std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  auto* backend = new harrowick::framework::gtk::GtkBackend(host, setup);
  if (!setup.first_page_host.empty())
    backend->runtime().start_network_side(setup.first_page_host);
  return backend;
}

static_assert(std::is_same_v<decltype(harrowick_create_gui_backend),
                             harrowick::framework::CreateGuiBackendFunction>);
