#pragma once

// Downloads that pages start (a link with a download attribute, a blob, an attachment, from
// any frame) are saved only where the user chooses in the platform's save dialog
// (GtkFileChooserNative, the desktop portal's dialog where there is one). Nothing is written
// before the user has chosen, and a cancelled dialog writes nothing. One dialog at a time:
// downloads whose answer comes while it is open, or that are still waiting for their answer
// when it closes, are cancelled before they write anything, with one line for the burst.

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

namespace harrowick::framework::gtk {

class PageDownloads {
 public:
  using Report = std::function<void(const std::string& line)>;

  PageDownloads(WebKitWebContext* context, Report report);
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

 private:
  void started(WebKitDownload* download);
  void decide_destination(WebKitDownload* download, const char* suggested_name);
  void answered(int response);
  void forget(WebKitDownload* download);
  void cancel(WebKitDownload* download);

  WebKitWebContext* context_;
  Report report_;
  // Started and not yet given a destination; each holds a reference.
  std::set<WebKitDownload*> waiting_;
  // The download the open dialog asks about, with a reference.
  WebKitDownload* asked_ = nullptr;
  GtkFileChooserNative* dialog_ = nullptr;
  unsigned cancelled_ = 0;
};

}  // namespace harrowick::framework::gtk
