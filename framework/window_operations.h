#pragma once

// What every GUI backend does alike with its windows: carry out the core's window operations
// on the window of a label, and hide every shown window to show again later those it hid. The
// windows are the backend's own, with the calls of `OperatedWindow`. Header-only, like every
// core header a backend includes: the backend modules link none of the core's libraries.

#include <concepts>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/gui_backend.h"

namespace harrowick::framework {

// What a backend's window offers the window operations; each call acts at once, on the
// event-loop thread.
template <class Window>
concept OperatedWindow = requires(Window& window, const std::string& address) {
  window.navigate(address);
  window.unminimize();
  window.show();
  window.set_focus();
  window.hide();
  { std::as_const(window).visible() } -> std::convertible_to<bool>;
};

// A backend's open windows by label.
template <OperatedWindow Window>
using WindowsByLabel = std::map<std::string, std::unique_ptr<Window>>;

// Carries out `op` on the window labelled `label`; nothing when there is none. `address` is
// for Navigate.
template <OperatedWindow Window>
void carry_out_window_op(WindowsByLabel<Window>& windows, const std::string& label, WindowOp op,
                         const std::string& address) {
  const auto found = windows.find(label);
  if (found == windows.end())
    return;
  Window& window = *found->second;
  switch (op) {
    case WindowOp::Navigate:
      window.navigate(address);
      break;
    case WindowOp::Unminimize:
      window.unminimize();
      break;
    case WindowOp::Show:
      window.show();
      break;
    case WindowOp::SetFocus:
      window.set_focus();
      break;
    case WindowOp::Hide:
      window.hide();
      break;
  }
}

// The windows that hide_all hid, by label, until they are shown again.
class HiddenWindows {
 public:
  // Hides every shown window and remembers which.
  template <OperatedWindow Window>
  void hide_all(WindowsByLabel<Window>& windows) {
    for (auto& [label, window] : windows) {
      if (!window->visible())
        continue;
      window->hide();
      labels_.push_back(label);
    }
  }

  // Shows again the windows that hide_all hid, those that are still open, and forgets them
  // all; the others stay as they are.
  template <OperatedWindow Window>
  void show_again(WindowsByLabel<Window>& windows) {
    for (const auto& label : std::exchange(labels_, {})) {
      if (const auto found = windows.find(label); found != windows.end())
        found->second->show();
    }
  }

 private:
  std::vector<std::string> labels_;
};

}  // namespace harrowick::framework
