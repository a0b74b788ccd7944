#pragma once

// The narrow interface between the framework core and its GUI backend. The backend (one per
// system, in a folder of framework/ of its own) is a module that the core loads only when it
// first needs the GUI, so a process that never shows anything (a second start handing over to
// the first) does not pay for loading the toolkit. Only standard types and the framework's
// plain structs cross this interface; the module reaches the core through GuiHost alone.
// Everything here runs on the event-loop thread, except GuiBackend::wake.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/browser_hand_off.h"
#include "framework/message_dialog.h"

namespace harrowick::framework {

class EmbeddedAssets;
struct RgbaImage;

enum class WindowOp { Navigate, Unminimize, Show, SetFocus, Hide };

struct GuiWindowSpec {
  std::string label;
  std::string address;
  std::string title;
  double inner_width = 800;
  double inner_height = 600;
  std::optional<double> min_inner_width;
  std::optional<double> min_inner_height;
  // Added to the main frame at document start, in this order.
  std::vector<std::string> page_scripts;
  // Asked before every main-frame navigation; false cancels it. The backend's permit counts
  // the hand-offs to the system browser of the window's page (PageHandOffs) and lets those of
  // a user's own click through.
  std::function<bool(std::string_view address, const HandOffPermit& permit)> allow_navigation;
  // Every request of the page for a new window; nothing ever opens.
  std::function<void(std::string_view address, const HandOffPermit& permit)> new_window_requested;
  // Asked about each download of the page that no click of the user's started, with the
  // address it comes from (the blob's own for a blob, else the requesting document's; empty
  // when the web view cannot tell): false cancels it without the save dialog. Unset, the
  // dialog asks.
  std::function<bool(std::string_view source)> unclicked_download_may_ask;
};

// What the core knows that a backend may need, told once, when the backend is made; each
// backend reads what it uses and makes whatever else its toolkit needs itself. The pointers
// outlive the backend.
struct GuiBackendSetup {
  std::string identifier;    // names the web view's data and cache folders
  std::string product_name;  // what the program calls itself in what the backend shows
  const EmbeddedAssets* assets = nullptr;
  // The host the first window will load from, when known: a backend may start the network
  // side of that load as soon as it exists. Empty when not known.
  std::string first_page_host;
  // The default window icon, made on the first call (on the event-loop thread); null when
  // there is none. Asked for when a window is made, not before.
  std::function<const RgbaImage*()> window_icon;
};

class GuiHost {
 public:
  virtual ~GuiHost() = default;
  // The reply (JSON text, or empty for a dropped request) to a bridge message of the page in
  // window `label`, sent from `address`.
  virtual std::string answer_bridge_message(const std::string& label, const std::string& request,
                                            const std::string& address) = 0;
  virtual void window_opened(const std::string& label) = 0;
  virtual void window_closed(const std::string& label) = 0;
  // Carries out the operations that other threads have posted for the event-loop thread.
  virtual void run_posted_operations() = 0;
  // One diagnostic line for standard error (the module has no output of its own).
  virtual void report(const std::string& line) = 0;
  // A main-frame load of window `label` has ended: finished, or failed (refused ones too).
  virtual void page_load_ended(const std::string& /*label*/) {}
};

class GuiBackend {
 public:
  virtual ~GuiBackend() = default;
  virtual std::expected<void, std::string> create_window(GuiWindowSpec spec) = 0;
  // Drops the operation when no window has that label; `address` is for Navigate.
  virtual void window_op(const std::string& label, WindowOp op, const std::string& address) = 0;
  // Hides every shown window and remembers which it hid.
  virtual void hide_all() = 0;
  // Shows again the windows that hide_all hid, those that still exist; the others stay as
  // they are.
  virtual void show_hidden_by_hide_all() = 0;
  // Runs the main loop until the last window has closed.
  virtual void run() = 0;
  // Callable from any thread: has the loop call GuiHost::run_posted_operations soon, once
  // per call, also when the loop is not running yet (then when it starts).
  virtual void wake() = 0;
  // Shows a native message dialog without blocking the loop; `done` gets the answer once.
  virtual void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> done) = 0;
};

// The module's one exported function: initialises the toolkit (fails without a display) and
// makes the backend, or sets `error` and returns null.
using CreateGuiBackendFunction = GuiBackend*(GuiHost& host, const GuiBackendSetup& setup,
                                             std::string& error);
inline constexpr const char* kCreateGuiBackendSymbol = "harrowick_create_gui_backend";

}  // namespace harrowick::framework
