#include "framework/gtk/message_dialog.h"

#include <gtk/gtk.h>

namespace harrowick::framework::gtk {
namespace {

struct Pending {
  std::function<void(bool)> done;
};

void add_buttons(GtkDialog* dialog, const MessageDialogButtons& buttons) {
  using Kind = MessageDialogButtons::Kind;
  switch (buttons.kind) {
    case Kind::Ok:
      gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
      break;
    case Kind::OkCancel:
      gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
      break;
    case Kind::YesNo:
      gtk_dialog_add_button(dialog, "_No", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, "_Yes", GTK_RESPONSE_OK);
      break;
    case Kind::OkCustom:
      gtk_dialog_add_button(dialog, buttons.ok_label.c_str(), GTK_RESPONSE_OK);
      break;
    case Kind::OkCancelCustom:
      gtk_dialog_add_button(dialog, buttons.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, buttons.ok_label.c_str(), GTK_RESPONSE_OK);
      break;
  }
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
}

}  // namespace

void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (dialog.kind == MessageDialogKind::Warning)
    type = GTK_MESSAGE_WARNING;
  else if (dialog.kind == MessageDialogKind::Error)
    type = GTK_MESSAGE_ERROR;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title ? dialog.title->c_str() : "");
  add_buttons(GTK_DIALOG(widget), dialog.buttons);
  auto* pending = new Pending{std::move(done)};
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (pending->done) {
          auto done = std::move(pending->done);
          pending->done = nullptr;
          done(response == GTK_RESPONSE_OK);
        }
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_widget_show_all(widget);
}

}  // namespace harrowick::framework::gtk
