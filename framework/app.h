#pragma once

// The web-view application framework: builder, facilities registered by name, the state
// registry, events, windows with a web view, and operations posted to the event-loop thread.
// The GUI backend (one per system, a module loaded when the GUI is first needed) stays behind
// this header.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/browser_hand_off.h"
#include "framework/command_line.h"
#include "framework/context.h"
#include "framework/internal_scheme.h"
#include "framework/message_dialog.h"
#include "lib/url/url.h"

namespace harrowick::framework {

using Json = nlohmann::json;

struct FrameworkError {
  std::string message;
};

namespace detail {
struct AppCore;
[[noreturn]] void state_missing(const std::type_info& type);
std::shared_ptr<void> find_state(const AppCore& core, std::type_index type);
bool insert_state(AppCore& core, std::type_index type, std::shared_ptr<void> value);
}  // namespace detail

// A window with its web view, found by label. Every operation is posted to the event-loop
// thread (carried out at once when already on it); the error says the loop no longer runs.
class WindowHandle {
 public:
  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return webview_label_; }

  std::expected<void, FrameworkError> navigate(const Url& url) const;
  std::expected<void, FrameworkError> unminimize() const;
  std::expected<void, FrameworkError> show() const;
  std::expected<void, FrameworkError> set_focus() const;
  std::expected<void, FrameworkError> hide() const;

 private:
  friend struct detail::AppCore;
  WindowHandle(std::shared_ptr<detail::AppCore> core, std::string label, std::string webview_label)
      : core_(std::move(core)),
        label_(std::move(label)),
        webview_label_(std::move(webview_label)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
  std::string webview_label_;
};

struct NewWindowFeatures {
  std::optional<double> width, height, x, y;
};

// This framework never opens a second window for a page: the only answer is to refuse.
enum class NewWindowResponse { Deny };

struct WebviewWindowSettings {
  std::string label;
  Url url;  // an external address, loaded from the network
  std::string title;
  double inner_width = 800;
  double inner_height = 600;
  std::optional<double> min_inner_width;
  std::optional<double> min_inner_height;
  // Runs in the main frame only, at the creation of every document, before the page's scripts.
  std::string initialization_script;
  // Asked before every main-frame navigation (the first included); false cancels it. The
  // permit is to be asked before the address is handed to the system browser.
  std::function<bool(const Url&, const HandOffPermit&)> on_navigation;
  // Every request of the page for a new window (window.open, target=_blank), with its permit
  // for the system browser.
  std::function<NewWindowResponse(Url, NewWindowFeatures, const HandOffPermit&)> on_new_window;
  // Asked about each download of the page that no click of the user's started, with the
  // address it comes from (the blob's own for a blob, else the requesting document's): false
  // cancels it without asking the user. One whose source the web view cannot tell is
  // cancelled unasked; without this handler the save dialog asks about every download.
  std::function<bool(const Url& source)> on_unclicked_download;
};

// The running application's cloneable handle.
class ApplicationHandle {
 public:
  // State registry by type. `manage` keeps the first value registered for a type.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return detail::insert_state(*core_, typeid(T),
                                std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(detail::find_state(*core_, typeid(T)));
  }
  // A missing entry is a fatal stop: "state looked up before it was registered" naming T.
  template <class T>
  std::shared_ptr<T> state() const {
    auto value = try_state<T>();
    if (!value)
      detail::state_missing(typeid(T));
    return value;
  }

  const Context& context() const;
  const PackageDetails& package_info() const;
  const ApplicationSettings& settings() const;

  std::optional<WindowHandle> get_webview_window(std::string_view label) const;

  // Events: listeners are called synchronously, on the emitting thread, with the payload as
  // JSON text.
  std::uint64_t listen_event(std::string event,
                             std::function<void(const std::string&)> handler) const;
  std::expected<void, FrameworkError> emit(std::string_view event, const Json& payload) const;

  // Runs `operation` on the event-loop thread: at once when called there, else queued in
  // order. Fails when the event loop no longer takes operations.
  std::expected<void, FrameworkError> send_main_thread_message(
      std::function<void()> operation) const;

  // True on the event-loop thread (the thread that built the application).
  bool is_event_loop_thread() const;

  // Runs `work` once the first main-frame load of any window has ended (finished or failed),
  // on the thread that saw it end; at once on the calling thread when that has happened
  // already, when no window has been made (nothing loads) or when the GUI cannot tell. Keep `work`
  // short: it may run on the event-loop thread.
  void after_first_page_load(std::function<void()> work) const;

  // Asks every window to hide (through the event-loop thread); does not wait.
  void cleanup_before_exit() const;
  // For an exit that did not happen after all: asks the windows that cleanup_before_exit hid to
  // show again (through the event-loop thread, after the hiding); does not wait.
  void undo_cleanup_before_exit() const;

  // Builds a window with its web view on the event-loop thread (the GUI backend is loaded and
  // initialised on first use; without a display this fails). Must be called on the event-loop
  // thread.
  std::expected<WindowHandle, FrameworkError> new_webview_window(
      WebviewWindowSettings settings) const;

  // Shows a native message dialog without blocking the loop; `answered` gets the answer once,
  // on the event-loop thread: true for OK or Yes (or the custom OK text). Must be called on
  // the event-loop thread; fails when the GUI cannot start.
  std::expected<void, FrameworkError> show_message_dialog(const MessageDialog& dialog,
                                                          std::function<void(bool)> answered) const;

  // The per-process key that page-to-native requests must carry.
  const std::string& invoke_key() const;

 private:
  friend struct detail::AppCore;
  explicit ApplicationHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

// The environment record, always in the state registry from the build on: the process's
// own command line (`args`, the program first).
struct EnvironmentRecord : CommandLine {
  EnvironmentRecord() = default;
  EnvironmentRecord(std::vector<std::string> arguments) : CommandLine(std::move(arguments)) {}
};

// A platform facility registered under a name.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string name() const = 0;
  // Runs while the application is built, in registration order, with this facility's section
  // of the facility settings (null when there is none). An error fails the build.
  virtual std::expected<void, std::string> setup(const ApplicationHandle& app,
                                                 const Json* settings) = 0;
  // Scripts this facility adds to every page.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Handles "plugin:<name>|<command>" after the access check let it pass: the answer's value
  // or its error text; nothing means the facility has no such command.
  virtual std::optional<std::expected<Json, std::string>> handle_command(std::string_view command,
                                                                         const Json& args) {
    (void)command;
    (void)args;
    return std::nullopt;
  }
};

class App;

using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Builds an application. Building needs no display: the state registry, events, facilities
// and the context all work headless, so tests can do
//   auto app = AppBuilder().build_app(std::move(ctx));
// and use app->handle(); the GUI backend is loaded only when a window is made or the loop runs.
// The thread that calls build_app is the event-loop thread from then on.
class AppBuilder {
 public:
  AppBuilder();  // the defaults: fresh invocation key, framework page scripts, no-op setup
  AppBuilder& add_facility(std::unique_ptr<Facility> facility);
  AppBuilder& setup(SetupHook hook);
  // The environment record the facilities read; without one the command line is empty.
  AppBuilder& environment(EnvironmentRecord record);
  // Where the first window will load from, when that is known before the window is made: as
  // soon as the GUI backend exists, before the window is set up, it starts the network side
  // of that load (the web view's network process, the host's name resolved) beside it.
  AppBuilder& first_page_address(const Url& address);
  // Sets up each facility in registration order; the first failure names the facility:
  // "error while setting up facility `<name>`: <its error>".
  // Consumes the builder's facilities and hook.
  std::expected<App, FrameworkError> build_app(Context context);

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  SetupHook setup_;
  EnvironmentRecord environment_;
  std::string first_page_host_;
  std::string invoke_key_;
};

class App {
 public:
  ApplicationHandle handle() const;
  // Runs the event loop on the calling (main) thread; the setup hook runs when it starts (an
  // error of the hook is the fatal stop "Failed to setup app: error encountered during setup
  // hook: <error>"). Ends the process when the last window has closed (exit code 0).
  [[noreturn]] void run_event_loop();

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace harrowick::framework
