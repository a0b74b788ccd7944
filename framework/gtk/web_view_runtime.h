#pragma once

// The WebKitGTK side that every web view of the process shares: the web context (the website
// data folders named after the identifier, the web-process extension and its start data, the
// internal scheme, the page downloads) and the navigation channel on which the extension asks
// about each main-frame navigation. Everything here runs on the event-loop thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/gtk/navigation_channel.h"
#include "framework/gtk/page_downloads.h"
#include "framework/gui_backend.h"

namespace harrowick::framework::gtk {

class WebView;

class WebViewRuntime {
 public:
  WebViewRuntime(const GuiBackendSetup& setup, GuiHost& host)
      : identifier_(setup.identifier), assets_(setup.assets), host_(host) {}
  ~WebViewRuntime();
  WebViewRuntime(const WebViewRuntime&) = delete;
  WebViewRuntime& operator=(const WebViewRuntime&) = delete;

  // The web context, made on the first call. Fails, on every call until it is made, when the
  // web-process extension is not found or the navigation channel cannot open.
  std::expected<WebKitWebContext*, std::string> context();
  // Starts WebKit's network process and has it resolve `host_name`, so that the first load
  // finds both ready. What fails here fails again, with its report, when a window is made.
  void start_network_side(const std::string& host_name);

  // The web views whose pages' navigations the channel asks about, from when each is made
  // until it goes.
  void add_view(WebView& view) { views_.push_back(&view); }
  void remove_view(WebView& view);

  // True for the first web view only: its first address is decided before its web process
  // starts.
  bool take_first_view() { return !std::exchange(first_view_made_, true); }
  // The first web view's first address and the navigation handler's answer for it, for the
  // web process about to start; handed over once, or withdrawn when a later load takes the
  // first one's place before that.
  void decide_first_up_front(std::string address, bool allowed) {
    first_decision_.emplace(std::move(address), allowed);
  }
  void withdraw_first_decision() { first_decision_.reset(); }

 private:
  bool decide_navigation(std::uint64_t page_id, std::string_view address);
  std::optional<DownloadStarter> download_starter(WebKitDownload* download);
  GVariant* take_web_extension_data();

  const std::string identifier_;
  const EmbeddedAssets* assets_;
  GuiHost& host_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<NavigationChannel> channel_;
  std::unique_ptr<PageDownloads> downloads_;
  std::vector<WebView*> views_;
  std::optional<std::pair<std::string, bool>> first_decision_;
  bool first_view_made_ = false;
};

}  // namespace harrowick::framework::gtk
