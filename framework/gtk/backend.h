#pragma once

// The GTK 3 + WebKitGTK side of the framework. Everything here runs on the event-loop thread.

#include <expected>
#include <memory>
#include <string>

#include "framework/app.h"

namespace harrowick::framework::detail {
struct AppCore;
}

namespace harrowick::framework::gtk {

enum class WindowOp { Navigate, Unminimize, Show, SetFocus, Hide };

class Backend {
 public:
  // Initialises GTK; fails without a display.
  static std::expected<std::unique_ptr<Backend>, std::string> create(detail::AppCore& core);
  virtual ~Backend() = default;

  virtual std::expected<void, std::string> create_window(WebviewWindowSettings settings) = 0;
  // Drops the operation when no window has that label.
  virtual void window_op(const std::string& label, WindowOp op, const Url* url) = 0;
  virtual void hide_all() = 0;
  // Runs the GTK main loop until the last window has closed.
  virtual void run() = 0;
};

}  // namespace harrowick::framework::gtk
