#include "framework/gtk/main_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

#include "framework/gtk/window_icon.h"

namespace harrowick::framework::gtk {
namespace {

// The monitor the window opens on as far as it can be known before it is shown: the primary one,
// else the first.
GdkMonitor* expected_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return nullptr;
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
    return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The inner size of `spec` where it fits in the monitor's work area (the screen less its panels),
// otherwise what fits, never below the minimum size. The window manager, where there is one,
// keeps the window's frame in that area too.
std::pair<int, int> fitted_size(const GuiWindowSpec& spec) {
  int width = int(spec.inner_width);
  int height = int(spec.inner_height);
  if (GdkMonitor* monitor = expected_monitor()) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    if (work.width > 0)
      width = std::min(width, work.width);
    if (work.height > 0)
      height = std::min(height, work.height);
  }
  if (spec.min_inner_width)
    width = std::max(width, int(*spec.min_inner_width));
  if (spec.min_inner_height)
    height = std::max(height, int(*spec.min_inner_height));
  return {width, height};
}

}  // namespace

MainWindow::MainWindow(const GuiWindowSpec& spec, std::function<void()> destroyed)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      min_width_(spec.min_inner_width ? int(*spec.min_inner_width) : -1),
      min_height_(spec.min_inner_height ? int(*spec.min_inner_height) : -1),
      destroyed_(std::move(destroyed)) {}

std::unique_ptr<MainWindow> MainWindow::create(const GuiWindowSpec& spec, const RgbaImage* icon,
                                               std::function<void()> destroyed) {
  std::unique_ptr<MainWindow> window(new MainWindow(spec, std::move(destroyed)));
  GtkWindow* gtk_window = GTK_WINDOW(window->window_);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  const auto [width, height] = fitted_size(spec);
  gtk_window_set_default_size(gtk_window, width, height);
  if (icon)
    set_window_icon(gtk_window, *icon);
  g_signal_connect(window->window_, "destroy", G_CALLBACK(on_destroy), window.get());
  return window;
}

MainWindow::~MainWindow() {
  // The widget may outlive this object: nothing may call back into it.
  g_signal_handlers_disconnect_by_data(window_, this);
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  // Taken out first: the call may free the window, and the function with it.
  auto destroyed = std::move(static_cast<MainWindow*>(data)->destroyed_);
  if (destroyed)
    destroyed();
}

void MainWindow::attach(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  gtk_widget_set_size_request(view_->widget(), min_width_, min_height_);
  gtk_container_add(GTK_CONTAINER(window_), view_->widget());
}

void MainWindow::set_focus() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gtk_widget_get_visible(window_) || !gdk_window ||
      (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED))
    return;
  // The window manager honours a raise only with a recent time; the X server's own clock is
  // the one it compares against.
  guint32 timestamp = GDK_CURRENT_TIME;
  if (GDK_IS_X11_WINDOW(gdk_window))
    timestamp = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
}

}  // namespace harrowick::framework::gtk
