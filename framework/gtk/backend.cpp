// The GTK 3 + WebKitGTK backend: the GUI backend module's body. It uses nothing of the core
// but what crosses the GuiHost / GuiBackend interface.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/browser_hand_off.h"
#include "framework/context.h"
#include "framework/first_decision.h"
#include "framework/gtk/asset_scheme.h"
#include "framework/gtk/message_dialog.h"
#include "framework/gtk/navigation_channel.h"
#include "framework/gtk/page_downloads.h"
#include "framework/gui_backend.h"
#include "framework/internal_scheme.h"
#include "framework/page_scripts.h"
#include "framework/refused_navigation.h"
#include "framework/reload_limit.h"

namespace harrowick::framework::gtk {
namespace {

struct Window;

class GtkBackend final : public GuiBackend {
 public:
  GtkBackend(GuiHost& host, GuiBackendSetup setup) : host_(host), setup_(std::move(setup)) {}
  ~GtkBackend() override;

  std::expected<void, std::string> create_window(GuiWindowSpec spec) override;
  void window_op(const std::string& label, WindowOp op, const std::string& address) override;
  void hide_all() override;
  void show_hidden_by_hide_all() override;
  void run() override;
  void wake() override;
  bool tells_page_load_ends() const override { return true; }
  void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> done) override {
    gtk::show_message_dialog(dialog, std::move(done));
  }

  GuiHost& host() { return host_; }
  // Starts WebKit's network process and has it resolve `host_name`, so that the first load
  // finds both ready. What fails here fails again, with its report, when the window is made.
  void start_network_side(const std::string& host_name);
  void window_destroyed(Window* window);
  // Loads `address` in the window once the loop comes round, outside WebKit's notifications.
  void load_later(const std::string& label, std::string address);
  bool decide_navigation(std::uint64_t page_id, std::string_view address);
  GVariant* take_web_extension_data();
  void load(Window& window, const std::string& address);

 private:
  std::expected<void, std::string> ensure_web_context();
  // The toplevel window around the view, with its title, sizes and icon; not shown yet.
  void build_toplevel(Window& window, const GuiWindowSpec& settings);

  GuiHost& host_;
  const GuiBackendSetup setup_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<NavigationChannel> channel_;
  std::unique_ptr<PageDownloads> downloads_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::vector<std::string> hidden_by_hide_all_;
  bool running_ = false;
  // The first window's first address and the navigation handler's answer for it, for the web
  // process about to start; handed over once.
  std::optional<std::pair<std::string, bool>> first_decision_;
  bool first_window_made_ = false;
};

struct Window {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t page_id = 0;
  std::function<bool(std::string_view, const HandOffPermit&)> allow_navigation;
  std::function<void(std::string_view, const HandOffPermit&)> new_window_requested;
  // What the view shows: the last committed main-frame address, else the first one asked for.
  // WebKit's own idea of the view's address does not survive the death of its web process.
  std::string shown_address;
  ReloadLimit reloads;
  // The page's hand-offs to the system browser.
  HandOffLimit hand_offs;
  // The address of the last navigation that a click of the user's own started, until the
  // navigation handler is asked about it.
  std::optional<std::string> user_navigation;
  // The answer the handler gave for the first address before the load began. The web process
  // normally uses it without asking; should it ask all the same, this is the answer, so that
  // the handler (which may hand a refused address to the system browser) runs once.
  std::optional<std::pair<std::string, bool>> decided_up_front;
};

// --- handlers -----------------------------------------------------------------------------

HandOffPermit window_hand_off_permit(Window& window, bool user_initiated) {
  return hand_off_permit(
      window.hand_offs, window.label, user_initiated,
      [&host = window.backend->host()](const std::string& line) { host.report(line); });
}

const char* action_address(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Nothing opens in the program; the host only hears of the request. WebKit knows whether the
// user's own input (a click, a key) started it; a page's script cannot pretend to be that.
void handle_new_window(Window& window, WebKitNavigationAction* action) {
  const char* uri = action_address(action);
  if (uri && window.new_window_requested)
    window.new_window_requested(
        uri, window_hand_off_permit(window, webkit_navigation_action_is_user_gesture(action)));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    handle_new_window(window, webkit_navigation_policy_decision_get_navigation_action(
                                  WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // This decision does not say which frame navigates; the web-process extension asks the
    // navigation handler for main-frame navigations before their request leaves. It comes
    // first, and only here is it known whether the user started the navigation.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (const char* uri = action_address(action);
        uri && webkit_navigation_action_is_user_gesture(action))
      window.user_navigation = uri;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  handle_new_window(*static_cast<Window*>(data), action);
  return nullptr;
}

void on_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<Window*>(data)->window);
}

// Pages get no dialogs of their own: alert, confirm and prompt answer as if dismissed, and a
// page that asks before it is left is left.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

// A refused main-frame navigation ends as a cancelled load of the refusal address: no error
// page for it.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer data) {
  // The first request has been decided by now; later ones ask the handler.
  auto& window = *static_cast<Window*>(data);
  window.decided_up_front.reset();
  window.backend->host().page_load_ended(window.label);
  return uri && std::string_view(uri) == kRefusedNavigationAddress;
}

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

// The web process behind a view is gone (crashed, killed, out of memory): WebKit keeps the last
// frame, blanks it at the next repaint and starts no new process until the view loads again.
// The page is loaded again, a few times in a row at most; then the start page is shown, once.
// The load waits for the loop to come round, outside WebKit's own notification. The line
// names no address: it may carry a sign-in token.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const std::string what =
      "the web process of window \"" + window.label + "\" " + termination_text(reason);
  const auto next = window.reloads.next(ReloadLimit::Clock::now());
  if (const std::string line = reload_limit_line(what, window.reloads, next); !line.empty())
    window.backend->host().report(line);
  if (next == ReloadLimit::Next::Reload)
    window.backend->load_later(window.label, window.shown_address);
  else if (next == ReloadLimit::Next::StartPage)
    window.backend->load_later(window.label, std::string(kInternalPageAddress));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  // Finished comes after a commit and after a failure alike: the page's own start is over.
  if (event == WEBKIT_LOAD_FINISHED)
    window.backend->host().page_load_ended(window.label);
  if (event != WEBKIT_LOAD_COMMITTED)
    return;
  // The first request has been decided by now; later ones ask the handler.
  window.decided_up_front.reset();
  if (const char* uri = webkit_web_view_get_uri(view); uri && *uri)
    window.shown_address = uri;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->backend->window_destroyed(window);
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

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const std::string answer = window.backend->host().answer_bridge_message(
      window.label, js_string_property(message, "request"), js_string_property(message, "address"));
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

WebKitUserScript* main_frame_script(const std::string& source) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

GdkPixbuf* icon_pixbuf(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// --- GtkBackend ---------------------------------------------------------------------------

gboolean on_wake(gpointer data) {
  static_cast<GtkBackend*>(data)->host().run_posted_operations();
  return G_SOURCE_REMOVE;
}

GtkBackend::~GtkBackend() {
  // A wake still pending would reach a freed backend.
  while (g_idle_remove_by_data(this)) {
  }
  downloads_.reset();
  if (web_context_) {
    // WebKit may keep the context past the backend: nothing may call back into it.
    g_signal_handlers_disconnect_by_data(web_context_, this);
    g_object_unref(web_context_);
  }
}

std::expected<void, std::string> GtkBackend::ensure_web_context() {
  if (web_context_)
    return {};
  if (setup_.web_extension_dir.empty())
    return std::unexpected("the web-process extension was not found");
  std::string error;
  channel_ = NavigationChannel::start(
      [this](std::uint64_t page_id, std::string_view address) {
        return decide_navigation(page_id, address);
      },
      setup_.navigation_token, setup_.navigation_socket_tag, error);
  if (!channel_)
    return std::unexpected("cannot open the navigation channel: " + error);

  // The web view's cookies, storage and cache live in folders named after the identifier.
  const std::string& identifier = setup_.identifier;
  char* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  downloads_ = std::make_unique<PageDownloads>(
      web_context_, [this](const std::string& line) { host_.report(line); });

  webkit_web_context_set_web_extensions_directory(web_context_, setup_.web_extension_dir.c_str());
  // Asked just before each web process starts.
  g_signal_connect(web_context_, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         context, static_cast<GtkBackend*>(data)->take_web_extension_data());
                   }),
                   this);

  const std::string scheme(kInternalScheme);
  if (setup_.assets)
    register_asset_scheme(web_context_, scheme, *setup_.assets);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return {};
}

void GtkBackend::start_network_side(const std::string& host_name) {
  if (!ensure_web_context())
    return;
  webkit_web_context_prefetch_dns(web_context_, host_name.c_str());
}

GVariant* GtkBackend::take_web_extension_data() {
  auto first = std::exchange(first_decision_, std::nullopt);
  return g_variant_new("(sssb)", channel_->socket_name().c_str(), channel_->token().c_str(),
                       first ? first->first.c_str() : "", first && first->second);
}

bool GtkBackend::decide_navigation(std::uint64_t page_id, std::string_view address) {
  for (auto& [label, window] : windows_) {
    if (window->page_id != page_id)
      continue;
    auto up_front = std::exchange(window->decided_up_front, std::nullopt);
    if (up_front && up_front->first == address)
      return up_front->second;
    const auto clicked = std::exchange(window->user_navigation, std::nullopt);
    return !window->allow_navigation ||
           window->allow_navigation(
               address, window_hand_off_permit(*window, clicked && *clicked == address));
  }
  // A page this program did not make: nothing it asks for is let through.
  return false;
}

std::expected<void, std::string> GtkBackend::create_window(GuiWindowSpec settings) {
  if (auto ready = ensure_web_context(); !ready)
    return std::unexpected(ready.error());

  auto window = std::make_unique<Window>();
  window->backend = this;
  window->label = settings.label;
  window->allow_navigation = std::move(settings.allow_navigation);
  window->new_window_requested = std::move(settings.new_window_requested);
  window->shown_address = settings.address;
  if (!first_window_made_) {
    first_window_made_ = true;
    // Decided now, while nothing waits for it; the web process then starts the load at once.
    // The program chose this address, not a page: no limit on handing it over.
    const bool allowed =
        !window->allow_navigation || window->allow_navigation(settings.address, HandOffPermit{});
    window->decided_up_front.emplace(settings.address, allowed);
    first_decision_.emplace(settings.address, allowed);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string world(kBridgeWorldName);
  const std::string handler(kBridgeMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_bridge_message), window.get());
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      setup_.bridge_isolated_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, isolated);
  webkit_user_script_unref(isolated);

  for (const auto& source : settings.page_scripts) {
    WebKitUserScript* script = main_frame_script(source);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  window->page_id = webkit_web_view_get_page_id(window->view);
  // Without this WebKit drops window.open before any signal; the new-window handler decides.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(window->view), TRUE);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window.get());
  g_signal_connect(window->view, "close", G_CALLBACK(on_close), window.get());
  g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window.get());
  g_signal_connect(window->view, "script-dialog", G_CALLBACK(on_script_dialog), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   window.get());

  host_.window_opened(settings.label);
  Window* raw = window.get();
  windows_[settings.label] = std::move(window);
  // The load starts before the window exists: the web process starts, and the network process
  // connects to the page's server, while the toolkit builds and maps the window around the view.
  webkit_web_view_load_uri(raw->view, settings.address.c_str());
  build_toplevel(*raw, settings);
  gtk_widget_show_all(raw->window);
  return {};
}

void GtkBackend::build_toplevel(Window& window, const GuiWindowSpec& settings) {
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window.window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window.window), int(settings.inner_width),
                              int(settings.inner_height));
  gtk_widget_set_size_request(GTK_WIDGET(window.view),
                              settings.min_inner_width ? int(*settings.min_inner_width) : -1,
                              settings.min_inner_height ? int(*settings.min_inner_height) : -1);
  if (const RgbaImage* icon = setup_.window_icon ? setup_.window_icon() : nullptr) {
    if (GdkPixbuf* pixbuf = icon_pixbuf(*icon)) {
      gtk_window_set_icon(GTK_WINDOW(window.window), pixbuf);
      g_object_unref(pixbuf);
    }
  }
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
}

// A load after the first one. Should the first load's request not have been seen yet (its web
// process starts late, or is still waiting on WebKit), the answer given up front for it is
// withdrawn, from the web process about to start and, by a message sent ahead of the load on
// the same road, from the one that holds it: a request for the same address is this load's,
// and the handler is asked for it.
void GtkBackend::load(Window& window, const std::string& address) {
  if (window.decided_up_front) {
    window.decided_up_front.reset();
    first_decision_.reset();
    const std::string name(kWithdrawFirstDecisionMessage);
    webkit_web_view_send_message_to_page(
        window.view, webkit_user_message_new(name.c_str(), nullptr), nullptr, nullptr, nullptr);
  }
  webkit_web_view_load_uri(window.view, address.c_str());
}

void GtkBackend::load_later(const std::string& label, std::string address) {
  struct Reload {
    GtkBackend* backend;
    std::string label;
    std::string address;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto& reload = *static_cast<Reload*>(data);
        const auto found = reload.backend->windows_.find(reload.label);
        if (found == reload.backend->windows_.end())
          return G_SOURCE_REMOVE;  // closed meanwhile
        Window& window = *found->second;
        reload.backend->load(window, reload.address);
        // The new web process may know the page by another number; the navigation channel
        // must find the window by it.
        window.page_id = webkit_web_view_get_page_id(window.view);
        return G_SOURCE_REMOVE;
      },
      new Reload{this, label, std::move(address)},
      [](gpointer data) { delete static_cast<Reload*>(data); });
}

void GtkBackend::window_destroyed(Window* window) {
  host_.window_closed(window->label);
  // The view goes with the window; nothing may call back into the freed record.
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view),
                                       window);
  const std::string label = window->label;
  windows_.erase(label);  // frees `window`
  if (windows_.empty() && running_)
    gtk_main_quit();
}

void GtkBackend::window_op(const std::string& label, WindowOp op, const std::string& address) {
  const auto found = windows_.find(label);
  if (found == windows_.end())
    return;
  Window& window = *found->second;
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  switch (op) {
    case WindowOp::Navigate:
      window.reloads.reset();
      load(window, address);
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(gtk_window);
      break;
    case WindowOp::Show:
      gtk_widget_show(window.window);
      break;
    case WindowOp::SetFocus: {
      GdkWindow* gdk_window = gtk_widget_get_window(window.window);
      if (!gtk_widget_get_visible(window.window) || !gdk_window ||
          (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED))
        break;
      // The window manager honours a raise only with a recent time; the X server's own clock
      // is the one it compares against.
      guint32 timestamp = GDK_CURRENT_TIME;
      if (GDK_IS_X11_WINDOW(gdk_window))
        timestamp = gdk_x11_get_server_time(gdk_window);
      gtk_window_present_with_time(gtk_window, timestamp);
      break;
    }
    case WindowOp::Hide:
      gtk_widget_hide(window.window);
      break;
  }
}

void GtkBackend::hide_all() {
  for (auto& [label, window] : windows_) {
    if (!gtk_widget_get_visible(window->window))
      continue;
    gtk_widget_hide(window->window);
    hidden_by_hide_all_.push_back(label);
  }
}

void GtkBackend::show_hidden_by_hide_all() {
  for (const auto& label : std::exchange(hidden_by_hide_all_, {})) {
    if (const auto found = windows_.find(label); found != windows_.end())
      gtk_widget_show(found->second->window);
  }
}

void GtkBackend::wake() {
  g_idle_add_full(G_PRIORITY_DEFAULT, on_wake, this, nullptr);
}

void GtkBackend::run() {
  running_ = true;
  gtk_main();
  running_ = false;
}

}  // namespace

}  // namespace harrowick::framework::gtk

extern "C" __attribute__((visibility("default"))) harrowick::framework::GuiBackend*
harrowick_create_gui_backend(harrowick::framework::GuiHost& host,
                             const harrowick::framework::GuiBackendSetup& setup,
                             std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  auto* backend = new harrowick::framework::gtk::GtkBackend(host, setup);
  if (!setup.first_page_host.empty())
    backend->start_network_side(setup.first_page_host);
  return backend;
}

static_assert(std::is_same_v<decltype(harrowick_create_gui_backend),
                             harrowick::framework::CreateGuiBackendFunction>);
