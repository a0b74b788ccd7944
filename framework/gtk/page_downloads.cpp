#include "framework/gtk/page_downloads.h"

#include <utility>
#include <vector>

namespace harrowick::framework::gtk {
namespace {

// The dialog's title, also how tests find its window.
constexpr const char* kDialogTitle = "Save Download";

// How long a page's downloads without a click are held back after the user cancelled a dialog
// of that page.
constexpr auto kHeldBackAfterCancel = std::chrono::seconds(10);
// Downloads cancelled unasked belong to one row, told in one line, until the page has been
// quiet this long or one of its downloads was asked about.
constexpr auto kQuietEndsRow = std::chrono::seconds(10);

// Names no address: the page chooses them.
std::string unasked_line(const std::string& label) {
  return "harrowick: downloads that the page in window \"" + label +
         "\" starts by itself are cancelled";
}

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view)
    return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

PageDownloads::PageDownloads(WebKitWebContext* context, StarterOf starter_of, Report report)
    : context_(context), starter_of_(std::move(starter_of)), report_(std::move(report)) {
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     static_cast<PageDownloads*>(self)->started(download);
                   }),
                   this);
}

PageDownloads::~PageDownloads() {
  g_signal_handlers_disconnect_by_data(context_, this);
  for (WebKitDownload* download : waiting_downloads())
    cancel(download);
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
    g_object_unref(dialog_);
  }
  if (asked_) {
    webkit_download_cancel(asked_);
    g_object_unref(asked_);
  }
}

void PageDownloads::started(WebKitDownload* download) {
  auto starter = starter_of_(download);
  if (!starter) {
    webkit_download_cancel(download);
    return;
  }
  if (!starter->clicked &&
      (!starter->may_ask || Clock::now() < pages_[starter->label].held_back_until)) {
    cancel_unasked(download, starter->label);
    return;
  }
  waiting_.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), std::move(starter->label));
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* download, char* name, gpointer self) -> gboolean {
                     static_cast<PageDownloads*>(self)->decide_destination(download, name);
                     return TRUE;  // decided by the dialog, later
                   }),
                   this);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer self) {
                     static_cast<PageDownloads*>(self)->forget(download);
                   }),
                   this);
}

void PageDownloads::decide_destination(WebKitDownload* download, const char* suggested_name) {
  if (!waiting_.contains(download))
    return;
  if (dialog_) {
    cancel(download);
    return;
  }
  asked_ = WEBKIT_DOWNLOAD(g_object_ref(download));
  asked_label_ = waiting_.at(download);
  pages_[asked_label_].last_unasked.reset();
  forget(download);
  dialog_ = gtk_file_chooser_native_new(kDialogTitle, window_of(download),
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (suggested_name && *suggested_name) {
    // Only a name is offered, never a folder the page would choose.
    char* name = g_path_get_basename(suggested_name);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(name);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
  g_signal_connect(dialog_, "response",
                   G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer self) {
                     static_cast<PageDownloads*>(self)->answered(response);
                   }),
                   this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void PageDownloads::answered(int response) {
  GFile* chosen = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog_))
                      : nullptr;
  if (chosen) {
    char* uri = g_file_get_uri(chosen);
    // The dialog has asked before a file is replaced.
    webkit_download_set_allow_overwrite(asked_, TRUE);
    webkit_download_set_destination(asked_, uri);
    g_free(uri);
    g_object_unref(chosen);
  } else {
    webkit_download_cancel(asked_);
    pages_[asked_label_].held_back_until = Clock::now() + kHeldBackAfterCancel;
  }
  g_object_unref(std::exchange(asked_, nullptr));
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
  g_object_unref(std::exchange(dialog_, nullptr));

  // The rest of the burst, still waiting for its servers, is not asked about.
  for (WebKitDownload* download : waiting_downloads())
    cancel(download);
  if (cancelled_ > 0) {
    report_("harrowick: downloads cancelled while the save dialog was open: " +
            std::to_string(std::exchange(cancelled_, 0)));
  }
}

void PageDownloads::forget(WebKitDownload* download) {
  if (!waiting_.erase(download))
    return;
  g_signal_handlers_disconnect_by_data(download, this);
  g_object_unref(download);
}

void PageDownloads::cancel_unasked(WebKitDownload* download, const std::string& label) {
  Page& page = pages_[label];
  const auto now = Clock::now();
  if (!page.last_unasked || now - *page.last_unasked >= kQuietEndsRow)
    report_(unasked_line(label));
  page.last_unasked = now;
  // Should a destination still be asked for, none is given: WebKit's own answer would be the
  // download folder.
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload*, char*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  webkit_download_cancel(download);
}

std::vector<WebKitDownload*> PageDownloads::waiting_downloads() const {
  std::vector<WebKitDownload*> downloads;
  for (const auto& [download, label] : waiting_)
    downloads.push_back(download);
  return downloads;
}

void PageDownloads::cancel(WebKitDownload* download) {
  ++cancelled_;
  g_object_ref(download);
  forget(download);
  webkit_download_cancel(download);
  g_object_unref(download);
}

}  // namespace harrowick::framework::gtk
