#include "framework/gtk/web_view.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "framework/gtk/first_decision.h"
#include "framework/gtk/refused_navigation.h"
#include "framework/gtk/web_view_runtime.h"
#include "framework/gtk/web_view_scripts.h"
#include "framework/internal_scheme.h"

namespace harrowick::framework::gtk {
namespace {

const char* action_address(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Enough for the clicks whose downloads are still on their way to their servers' answers.
constexpr std::size_t kClickedAddressesKept = 16;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ran out of memory";
    default:
      return "was ended";
  }
}

std::string js_string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object))
    return {};
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  if (value)
    g_object_unref(value);
  return text;
}

WebKitUserScript* main_frame_script(const std::string& source) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

}  // namespace

// The view's signal handlers; `data` is the WebView.
struct WebViewSignals {
  // Nothing opens in the program; the window's handler only hears of the request. WebKit knows
  // whether the user's own input (a click, a key) started it; a page's script cannot pretend
  // to be that.
  static void new_window(WebView& view, WebKitNavigationAction* action) {
    const char* uri = action_address(action);
    if (uri && view.new_window_requested_)
      view.new_window_requested_(
          uri, view.hand_off_permit(webkit_navigation_action_is_user_gesture(action)));
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      new_window(view, webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // This decision does not say which frame navigates; the web-process extension asks the
      // navigation handler for main-frame navigations before their request leaves. It comes
      // first, and only here is it known whether the user started the navigation. A download
      // (a link with a download attribute, an attachment) starts with one too, in any frame.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (const char* uri = action_address(action);
          uri && webkit_navigation_action_is_user_gesture(action)) {
        view.user_navigation_ = uri;
        view.clicked_addresses_.emplace_back(uri);
        if (view.clicked_addresses_.size() > kClickedAddressesKept)
          view.clicked_addresses_.pop_front();
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    new_window(*static_cast<WebView*>(data), action);
    return nullptr;
  }

  static void close(WebKitWebView*, gpointer data) {
    static_cast<WebView*>(data)->close_requested_();
  }

  // Pages get no dialogs of their own: alert, confirm and prompt answer as if dismissed, and a
  // page that asks before it is left is left.
  static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }

  // A refused main-frame navigation ends as a cancelled load of the refusal address: no error
  // page for it.
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer data) {
    // The first request has been decided by now; later ones ask the handler.
    auto& view = *static_cast<WebView*>(data);
    view.decided_up_front_.reset();
    view.host_.page_load_ended(view.label_);
    return uri && std::string_view(uri) == kRefusedNavigationAddress;
  }

  // The web process behind a view is gone (crashed, killed, out of memory): WebKit keeps the
  // last frame, blanks it at the next repaint and starts no new process until the view loads
  // again. The page is loaded again (the one the window was asked for, when it had not taken
  // the shown one's place yet), a few times in a row at most; then the start page is shown,
  // once. The load waits for the loop to come round, outside WebKit's own notification. The
  // line names no address: it may carry a sign-in token.
  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    const std::string what =
        "the web process of window \"" + view.label_ + "\" " + termination_text(reason);
    const auto next = view.reloads_.next(ReloadLimit::Clock::now());
    if (const std::string line = reload_limit_line(what, view.reloads_, next); !line.empty())
      view.host_.report(line);
    if (next == ReloadLimit::Next::Reload)
      view.load_later(view.asked_address_.value_or(view.shown_address_));
    else if (next == ReloadLimit::Next::StartPage)
      view.load_later(std::string(kInternalPageAddress));
  }

  static void load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    // Finished comes after a commit and after a failure alike: the page's own start is over.
    if (event == WEBKIT_LOAD_FINISHED)
      view.host_.page_load_ended(view.label_);
    if (event != WEBKIT_LOAD_COMMITTED)
      return;
    // The first request has been decided by now; later ones ask the handler.
    view.decided_up_front_.reset();
    // A commit that was under way when the window was asked for another page comes with the
    // address of that newer load: WebKit names a load asked for before the page has started it.
    view.asked_address_.reset();
    if (const char* uri = webkit_web_view_get_uri(web_view); uri && *uri)
      view.shown_address_ = uri;
  }

  static gboolean bridge_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    const std::string answer =
        view.host_.answer_bridge_message(view.label_, js_string_property(message, "request"),
                                         js_string_property(message, "address"));
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }

  static gboolean check_hand_offs(gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    view.hand_off_check_ = 0;
    view.hand_offs_.check();
    return G_SOURCE_REMOVE;
  }

  static gboolean load_next_later(gpointer data) {
    auto& view = *static_cast<WebView*>(data);
    view.load(view.later_loads_.front());
    view.later_loads_.pop_front();
    return G_SOURCE_REMOVE;
  }
};

namespace {

// The content manager of a view: the page scripts in the main frame, and the bridge's
// isolated world with its message handler, whose messages reach `view`.
WebKitUserContentManager* make_content_manager(const std::vector<std::string>& page_scripts,
                                               WebView& view) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string world(kBridgeWorldName);
  const std::string handler(kBridgeMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(WebViewSignals::bridge_message), &view);
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      bridge_isolated_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, isolated);
  webkit_user_script_unref(isolated);

  for (const auto& source : page_scripts) {
    WebKitUserScript* script = main_frame_script(source);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return content;
}

}  // namespace

WebView::WebView(WebViewRuntime& runtime, GuiHost& host, GuiWindowSpec& spec,
                 std::function<void()> close_requested)
    : runtime_(runtime),
      host_(host),
      label_(spec.label),
      allow_navigation_(std::move(spec.allow_navigation)),
      new_window_requested_(std::move(spec.new_window_requested)),
      unclicked_download_may_ask_(std::move(spec.unclicked_download_may_ask)),
      close_requested_(std::move(close_requested)),
      shown_address_(spec.address),
      hand_offs_(
          spec.label, [host = &host](const std::string& line) { host->report(line); },
          [this](PageHandOffs::Clock::duration delay) { check_hand_offs_later(delay); }) {}

std::unique_ptr<WebView> WebView::create(WebViewRuntime& runtime, WebKitWebContext* context,
                                         GuiWindowSpec& spec, GuiHost& host,
                                         std::function<void()> close_requested) {
  std::unique_ptr<WebView> view(new WebView(runtime, host, spec, std::move(close_requested)));
  if (runtime.take_first_view()) {
    // Decided now, while nothing waits for it; the web process then starts the load at once.
    // The program chose this address, not a page: no limit on handing it over.
    const bool allowed =
        !view->allow_navigation_ || view->allow_navigation_(spec.address, HandOffPermit{});
    view->decided_up_front_.emplace(spec.address, allowed);
    runtime.decide_first_up_front(spec.address, allowed);
  }

  WebKitUserContentManager* content = make_content_manager(spec.page_scripts, *view);
  view->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  view->page_id_ = webkit_web_view_get_page_id(view->view_);
  // Without this WebKit drops window.open before any signal; the new-window handler decides.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(view->view_), TRUE);
  WebKitWebView* web_view = view->view_;
  WebView* data = view.get();
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(WebViewSignals::decide_policy), data);
  g_signal_connect(web_view, "create", G_CALLBACK(WebViewSignals::create), data);
  g_signal_connect(web_view, "close", G_CALLBACK(WebViewSignals::close), data);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(WebViewSignals::load_failed), data);
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(WebViewSignals::script_dialog), data);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(WebViewSignals::load_changed), data);
  g_signal_connect(web_view, "web-process-terminated",
                   G_CALLBACK(WebViewSignals::web_process_terminated), data);
  runtime.add_view(*view);
  return view;
}

WebView::~WebView() {
  runtime_.remove_view(*this);
  // A load still waiting for the loop would reach a freed view.
  while (g_idle_remove_by_data(this)) {
  }
  if (hand_off_check_)
    g_source_remove(hand_off_check_);
  // The widget may outlive this object: nothing may call back into it.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
}

HandOffPermit WebView::hand_off_permit(bool user_initiated) {
  return hand_offs_.permit(user_initiated);
}

void WebView::check_hand_offs_later(PageHandOffs::Clock::duration delay) {
  if (hand_off_check_)
    g_source_remove(hand_off_check_);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  hand_off_check_ = g_timeout_add(static_cast<guint>(std::max<decltype(ms)>(ms, 1)),
                                  WebViewSignals::check_hand_offs, this);
}

void WebView::load_first() {
  webkit_web_view_load_uri(view_, shown_address_.c_str());
}

void WebView::navigate(const std::string& address) {
  reloads_.reset();
  // A reload still waiting after a death would take the window back from this newer page.
  later_loads_.clear();
  while (g_idle_remove_by_data(this)) {
  }
  asked_address_ = address;
  load(address);
}

bool WebView::decide_navigation(std::string_view address) {
  auto up_front = std::exchange(decided_up_front_, std::nullopt);
  if (up_front && up_front->first == address)
    return up_front->second;
  const auto clicked = std::exchange(user_navigation_, std::nullopt);
  const bool allowed = !allow_navigation_ ||
                       allow_navigation_(address, hand_off_permit(clicked && *clicked == address));
  // A refused navigation leaves the page where it is: that page is the one to load again.
  if (!allowed)
    asked_address_.reset();
  return allowed;
}

DownloadStarter WebView::download_starter(WebKitDownload* download) {
  DownloadStarter starter{.label = label_};
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view address = uri ? uri : "";
  // The newest click for the address counts, once.
  if (const auto clicked =
          std::find(clicked_addresses_.rbegin(), clicked_addresses_.rend(), address);
      !address.empty() && clicked != clicked_addresses_.rend()) {
    clicked_addresses_.erase(std::next(clicked).base());
    starter.clicked = true;
    starter.may_ask = true;
    return starter;
  }
  if (!unclicked_download_may_ask_) {
    starter.may_ask = true;
    return starter;
  }
  // A blob is of the origin that made it. Any other download names the document that asked
  // for it in its Referer header, which a page cannot set; without one (a data: address, a
  // page that sends no referrer) where it comes from is not known.
  std::string source;
  if (g_ascii_strncasecmp(uri ? uri : "", "blob:", 5) == 0) {
    source = address;
  } else if (SoupMessageHeaders* headers =
                 request ? webkit_uri_request_get_http_headers(request) : nullptr) {
    if (const char* referer = soup_message_headers_get_one(headers, "Referer"))
      source = referer;
  }
  starter.may_ask = !source.empty() && unclicked_download_may_ask_(source);
  return starter;
}

// A load after the first one. Should the first load's request not have been seen yet (its web
// process starts late, or is still waiting on WebKit), the answer given up front for it is
// withdrawn, from the web process about to start and, by a message sent ahead of the load on
// the same road, from the one that holds it: a request for the same address is this load's,
// and the handler is asked for it.
void WebView::load(const std::string& address) {
  if (decided_up_front_) {
    decided_up_front_.reset();
    runtime_.withdraw_first_decision();
    const std::string name(kWithdrawFirstDecisionMessage);
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(name.c_str(), nullptr),
                                         nullptr, nullptr, nullptr);
  }
  webkit_web_view_load_uri(view_, address.c_str());
  // A web process started for this load may know the page by another number; the navigation
  // channel must find the view by it.
  page_id_ = webkit_web_view_get_page_id(view_);
}

void WebView::load_later(std::string address) {
  later_loads_.push_back(std::move(address));
  g_idle_add_full(G_PRIORITY_DEFAULT, WebViewSignals::load_next_later, this, nullptr);
}

}  // namespace harrowick::framework::gtk
