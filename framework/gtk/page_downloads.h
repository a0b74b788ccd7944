#pragma once

// Downloads that pages start (a link with a download attribute, a blob, an attachment, from
// any frame) are saved only where the user chooses in the platform's save dialog
// (GtkFileChooserNative, the desktop portal's dialog where there is one). Nothing is written
// before the user has chosen, and a cancelled dialog writes nothing. One dialog at a time:
// downloads whose answer comes while it is open, or that are still waiting for their answer
// when it closes, are cancelled before they write anything, with one line for the burst.
//
// A download that no click of the user's started is not asked about when its page's window
// says so (it comes from a frame of another origin), nor for a while after the user cancelled
// a dialog of that page: a page cannot bring the dialog back at will. Those are cancelled
// unasked, with one line for each row of them.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harrowick::framework::gtk {

// What the downloads learn of the page that started one.
struct DownloadStarter {
  std::string label;     // of the page's window
  bool clicked = false;  // a click (or key) of the user's own started it
  bool may_ask = false;  // the page's window lets the dialog ask about it without a click
};

class PageDownloads {
 public:
  using Clock = std::chrono::steady_clock;
  using Report = std::function<void(const std::string& line)>;
  // The page of a download; nothing for one that no window of the program started.
  using StarterOf = std::function<std::optional<DownloadStarter>(WebKitDownload* download)>;

  PageDownloads(WebKitWebContext* context, StarterOf starter_of, Report report);
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

 private:
  // What is known of one window's page.
  struct Page {
    // Until then its downloads without a click are cancelled unasked.
    Clock::time_point held_back_until{};
    // The last download cancelled unasked, while the row it belongs to lasts.
    std::optional<Clock::time_point> last_unasked;
  };

  void started(WebKitDownload* download);
  void decide_destination(WebKitDownload* download, const char* suggested_name);
  void answered(int response);
  void forget(WebKitDownload* download);
  void cancel(WebKitDownload* download);
  void cancel_unasked(WebKitDownload* download, const std::string& label);
  std::vector<WebKitDownload*> waiting_downloads() const;

  WebKitWebContext* context_;
  StarterOf starter_of_;
  Report report_;
  // Started and not yet given a destination, with the label of their page's window; each
  // holds a reference.
  std::map<WebKitDownload*, std::string> waiting_;
  // The download the open dialog asks about, with a reference, and its page's label.
  WebKitDownload* asked_ = nullptr;
  std::string asked_label_;
  GtkFileChooserNative* dialog_ = nullptr;
  unsigned cancelled_ = 0;
  std::map<std::string, Page> pages_;
};

}  // namespace harrowick::framework::gtk
