#pragma once

// A top-level GTK window holding one web view: its title, its default and minimum inner size,
// its icon, and the window operations of the framework. Everything here runs on the
// event-loop thread.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/context.h"
#include "framework/gtk/web_view.h"
#include "framework/gui_backend.h"

namespace harrowick::framework::gtk {

class MainWindow {
 public:
  // Makes the window, hidden, with the title and sizes of `spec` (its inner size cut to what its
  // monitor's work area holds, never below the minimum) and `icon` (when there is one). `destroyed`
  // is called once the window is gone (closed by its user or the page); it may free this object.
  static std::unique_ptr<MainWindow> create(const GuiWindowSpec& spec, const RgbaImage* icon,
                                            std::function<void()> destroyed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The web view that fills the window from now on.
  void attach(std::unique_ptr<WebView> view);
  WebView& view() { return *view_; }
  bool visible() const { return gtk_widget_get_visible(window_); }
  // Shows the window and its web view for the first time.
  void show_first() { gtk_widget_show_all(window_); }
  // Destroys the window, as its user closing it would.
  void close() { gtk_widget_destroy(window_); }

  void navigate(const std::string& address) { view_->navigate(address); }
  void unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
  void show() { gtk_widget_show(window_); }
  void set_focus();
  void hide() { gtk_widget_hide(window_); }

 private:
  MainWindow(const GuiWindowSpec& spec, std::function<void()> destroyed);
  static void on_destroy(GtkWidget*, gpointer data);

  GtkWidget* window_ = nullptr;
  int min_width_ = -1;
  int min_height_ = -1;
  std::function<void()> destroyed_;
  std::unique_ptr<WebView> view_;
};

}  // namespace harrowick::framework::gtk
