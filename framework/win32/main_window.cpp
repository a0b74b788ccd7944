#include "framework/win32/main_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/win32/module_handle.h"
#include "framework/win32/window_icon.h"
#include "platform/os_error.h"
#include "platform/windows/wide_text.h"

namespace harrowick::framework::win32 {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;

int physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

// The outer size of a window whose client area is `width` by `height` logical pixels.
SIZE outer_size(HWND window, double width, double height) {
  const UINT dpi = GetDpiForWindow(window);
  RECT rect{0, 0, physical(width, dpi), physical(height, dpi)};
  AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Where a window whose outer size would be `wanted` goes: at that size where it fits in its
// monitor's work area (the screen less the taskbar), otherwise at what fits, never below `least`;
// where the system put it, as far as the work area lets it, else moved inside.
RECT fitted_rect(HWND window, SIZE wanted, SIZE least) {
  RECT placed{};
  GetWindowRect(window, &placed);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    return RECT{placed.left, placed.top, placed.left + wanted.cx, placed.top + wanted.cy};
  const RECT& work = monitor.rcWork;
  const LONG width = std::max(std::min(wanted.cx, work.right - work.left), least.cx);
  const LONG height = std::max(std::min(wanted.cy, work.bottom - work.top), least.cy);
  // A window larger than the work area (its minimum is) starts at the area's top left.
  const LONG left = std::max(std::min(placed.left, work.right - width), work.left);
  const LONG top = std::max(std::min(placed.top, work.bottom - height), work.top);
  return RECT{left, top, left + width, top + height};
}

std::expected<void, std::string> register_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = module_handle();
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, wide
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kMainWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected("cannot register the window class: " + platform::OsError::last().text());
  return {};
}

}  // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const GuiWindowSpec& spec, const WindowIcons* icons, std::function<void()> destroyed) {
  if (auto registered = register_class(&MainWindow::procedure); !registered)
    return std::unexpected(registered.error());
  std::unique_ptr<MainWindow> made(new MainWindow(spec.min_inner_width, spec.min_inner_height));
  HWND window =
      CreateWindowExW(kExtendedStyle, kMainWindowClass, platform::to_wide(spec.title).c_str(),
                      kStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                      nullptr, module_handle(), made.get());
  if (!window)
    return std::unexpected("cannot make the window: " + platform::OsError::last().text());
  // Told from now on only: a window that failed to be made is no one's news.
  made->destroyed_ = std::move(destroyed);
  if (icons) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons->big_icon()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons->small_icon()));
  }
  // The DPI is the window's own, known once it exists on a monitor.
  const RECT placed = fitted_rect(
      window, outer_size(window, spec.inner_width, spec.inner_height),
      outer_size(window, spec.min_inner_width.value_or(0), spec.min_inner_height.value_or(0)));
  SetWindowPos(window, nullptr, placed.left, placed.top, placed.right - placed.left,
               placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return made;
}

MainWindow::~MainWindow() {
  view_.reset();
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void MainWindow::attach(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  fit_view();
}

void MainWindow::show_first() {
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
}

void MainWindow::navigate(const std::string& address) {
  if (view_)
    view_->navigate(address);
}

void MainWindow::unminimize() {
  if (IsIconic(window_))
    ShowWindow(window_, SW_RESTORE);
}

void MainWindow::show() {
  if (!IsWindowVisible(window_))
    ShowWindow(window_, SW_SHOW);
}

void MainWindow::set_focus() {
  if (!IsWindowVisible(window_) || IsIconic(window_) || GetForegroundWindow() == window_)
    return;
  if (SetForegroundWindow(window_))
    return;
  // The system lets a process that has just had input take the foreground: one press and
  // release of the left Alt key is such input, and selects nothing on its own.
  INPUT alt[2]{};
  alt[0].type = INPUT_KEYBOARD;
  alt[0].ki.wVk = VK_LMENU;
  alt[1] = alt[0];
  alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, alt, sizeof(INPUT));
  SetForegroundWindow(window_);
}

void MainWindow::hide() {
  ShowWindow(window_, SW_HIDE);
}

void MainWindow::fit_view() {
  if (!view_)
    return;
  RECT client{};
  GetClientRect(window_, &client);
  view_->fit(client);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // The object comes with the first message, so that even the messages of the window's
    // making (its size limits among them) find it.
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self)
    return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
      if (min_width_ || min_height_) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE least = outer_size(window_, min_width_.value_or(0), min_height_.value_or(0));
        // Each limit on its own: an unset one keeps the system's.
        if (min_width_)
          limits->ptMinTrackSize.x = std::max<LONG>(limits->ptMinTrackSize.x, least.cx);
        if (min_height_)
          limits->ptMinTrackSize.y = std::max<LONG>(limits->ptMinTrackSize.y, least.cy);
      }
      return result;
    }
    case WM_DPICHANGED: {
      // The system's proposal keeps the client area's logical size on the new monitor.
      const auto* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, proposed->left, proposed->top,
                   proposed->right - proposed->left, proposed->bottom - proposed->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        minimized_ = true;
        if (view_)
          view_->set_visible(false);
        return 0;
      }
      if (std::exchange(minimized_, false) && view_)
        view_->set_visible(true);
      fit_view();
      return 0;
    case WM_SHOWWINDOW:
      if (view_)
        view_->set_visible(wparam != FALSE);
      break;
    case WM_SETFOCUS:
      if (view_)
        view_->focus();
      return 0;
    case WM_DESTROY:
      // The web view lets go of the window while it still exists.
      view_.reset();
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      auto destroyed = std::move(destroyed_);
      if (destroyed)
        destroyed();  // may free this object: nothing of it is used after
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace harrowick::framework::win32
