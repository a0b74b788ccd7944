#pragma once

// One WebKitGTK web view and what its page may do in it: main-frame navigations asked of the
// window's navigation handler (through the runtime's navigation channel), new-window requests
// told to its handler and never opened, the page bridge in an isolated script world, no
// dialogs of its own, and a page whose web process died loaded again, a few times in a row at
// most, then the start page. Everything here runs on the event-loop thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/browser_hand_off.h"
#include "framework/gtk/page_downloads.h"
#include "framework/gui_backend.h"
#include "framework/reload_limit.h"

namespace harrowick::framework::gtk {

class WebViewRuntime;
struct WebViewSignals;

class WebView {
 public:
  // Makes the web view of window `spec.label` in the runtime's web context (which must exist),
  // with the page scripts and handlers of `spec`; it loads nothing yet. `close_requested` is
  // called when the page calls window.close().
  static std::unique_ptr<WebView> create(WebViewRuntime& runtime, WebKitWebContext* context,
                                         GuiWindowSpec& spec, GuiHost& host,
                                         std::function<void()> close_requested);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* web_view() const { return view_; }
  // The page's number in its web process, by which the navigation channel names it.
  std::uint64_t page_id() const { return page_id_; }
  // Starts loading the window's first address.
  void load_first();
  // Loads `address` as the window was asked to; the reloads after a dead web process count
  // from naught again.
  void navigate(const std::string& address);
  // The navigation handler's answer for `address`, a main-frame navigation of this page.
  bool decide_navigation(std::string_view address);
  // What the window knows of `download`, which its page started: whether a click of the
  // user's own started it (each click counts for one download), and if not, whether the
  // window's handler lets the save dialog ask about it.
  DownloadStarter download_starter(WebKitDownload* download);

 private:
  friend struct WebViewSignals;
  WebView(WebViewRuntime& runtime, GuiHost& host, GuiWindowSpec& spec,
          std::function<void()> close_requested);
  HandOffPermit hand_off_permit(bool user_initiated);
  // Has the loop call hand_offs_.check() once, `delay` from now.
  void check_hand_offs_later(PageHandOffs::Clock::duration delay);
  void load(const std::string& address);
  // Loads `address` once the loop comes round, outside WebKit's notifications.
  void load_later(std::string address);

  WebViewRuntime& runtime_;
  GuiHost& host_;
  const std::string label_;
  std::function<bool(std::string_view, const HandOffPermit&)> allow_navigation_;
  std::function<void(std::string_view, const HandOffPermit&)> new_window_requested_;
  std::function<bool(std::string_view)> unclicked_download_may_ask_;
  std::function<void()> close_requested_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t page_id_ = 0;
  // What the view shows: the last committed main-frame address, else the first one asked for.
  // WebKit's own idea of the view's address does not survive the death of its web process.
  std::string shown_address_;
  // The address the window was last asked to load, until a page commits after it or a
  // navigation is refused: a web process that dies meanwhile loads this one again, not the
  // page it was to replace (an older sign-in callback, say).
  std::optional<std::string> asked_address_;
  ReloadLimit reloads_;
  // The page's hand-offs to the system browser, and the timer that tells when a row of drops
  // is over (0 when none is due).
  PageHandOffs hand_offs_;
  guint hand_off_check_ = 0;
  // The address of the last navigation that a click of the user's own started, until the
  // navigation handler is asked about it.
  std::optional<std::string> user_navigation_;
  // The addresses of the last navigations that the user's clicks started, in any frame, the
  // newest last: a download that one of them turned into is the user's.
  std::deque<std::string> clicked_addresses_;
  // The answer the handler gave for the first address before the load began. The web process
  // normally uses it without asking; should it ask all the same, this is the answer, so that
  // the handler (which may hand a refused address to the system browser) runs once.
  std::optional<std::pair<std::string, bool>> decided_up_front_;
  // The addresses load_later() has yet to load, in order.
  std::deque<std::string> later_loads_;
};

}  // namespace harrowick::framework::gtk
