#pragma once

// A top-level window holding one web view: its class, its size in logical pixels at the
// window's DPI, its minimum size, its icon, and the window operations of the framework.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/gui_backend.h"
#include "framework/win32/web_view.h"

namespace harrowick::framework::win32 {

class WindowIcons;

// The window class's name, registered once per process.
inline constexpr wchar_t kMainWindowClass[] = L"HarrowickWindow";

class MainWindow {
 public:
  // Makes the window, hidden, with the inner size of `spec` at its DPI, or as much of it as its
  // monitor's work area holds (never below the minimum size), inside that area. `destroyed` is
  // called once the window is gone (closed by its user or the page); it may free this object.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const GuiWindowSpec& spec, const WindowIcons* icons, std::function<void()> destroyed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  bool visible() const { return IsWindowVisible(window_) != FALSE; }
  // The web view that fills the client area from now on.
  void attach(std::unique_ptr<WebView> view);
  // Shows the window for the first time, as the program was asked to start (normal, minimized).
  void show_first();

  void navigate(const std::string& address);
  void unminimize();
  void show();
  void set_focus();
  void hide();

 private:
  MainWindow(std::optional<double> min_width, std::optional<double> min_height)
      : min_width_(min_width), min_height_(min_height) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_view();

  HWND window_ = nullptr;
  std::optional<double> min_width_;
  std::optional<double> min_height_;
  std::function<void()> destroyed_;
  std::unique_ptr<WebView> view_;
  bool minimized_ = false;
};

}  // namespace harrowick::framework::win32
