#include "framework/gtk/message_loop.h"

#include <gtk/gtk.h>

namespace harrowick::framework::gtk {

MessageLoop::~MessageLoop() {
  while (g_idle_remove_by_data(this)) {
  }
}

void MessageLoop::wake() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<MessageLoop*>(data)->on_wake_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void MessageLoop::run() {
  running_ = true;
  gtk_main();
  running_ = false;
}

void MessageLoop::quit() {
  if (running_)
    gtk_main_quit();
}

}  // namespace harrowick::framework::gtk
