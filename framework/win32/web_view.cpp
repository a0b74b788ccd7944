// One WebView2 web view inside a window: the controller, the page scripts, the page bridge, the
// internal scheme and the navigation rules.

#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "framework/browser_hand_off.h"
#include "framework/internal_scheme.h"
#include "framework/reload_limit.h"
#include "framework/win32/web_view.h"
#include "framework/win32/web_view_assets.h"
#include "framework/win32/web_view_runtime.h"
#include "framework/win32/web_view_scripts.h"

namespace harrowick::framework::win32 {
namespace {

using platform::to_wide;

std::string internal_scheme_filter() {
  return std::string(kInternalScheme) + "://*";
}

// What the runtime's callbacks share with the web view; they hold it weakly, since the window
// may go while the runtime still has a callback to make.
struct ViewState {
  HWND parent = nullptr;
  GuiHost* host = nullptr;
  std::string label;
  std::string address;
  std::vector<std::string> page_scripts;
  std::function<bool(std::string_view, const HandOffPermit&)> allow_navigation;
  std::function<void(std::string_view, const HandOffPermit&)> new_window_requested;
  WebViewEvents events;
  const EmbeddedAssets* assets = nullptr;
  ReloadLimit reloads;
  std::optional<PageHandOffs> hand_offs;  // the page's hand-offs to the system browser

  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  bool ready = false;  // the page scripts are in place: operations run at once
  bool failed = false;
  std::size_t scripts_waiting = 0;
  std::vector<std::function<void(ViewState&)>> pending;

  // Does nothing once the web view has failed, also after it was ready (its runtime may go).
  void run(std::function<void(ViewState&)> operation) {
    if (failed)
      return;
    if (ready)
      operation(*this);
    else
      pending.push_back(std::move(operation));
  }

  void fail(const std::string& text) {
    if (failed)
      return;
    failed = true;
    pending.clear();
    if (controller)
      controller->Close();
    view = ComPtr<ICoreWebView2>();
    controller = ComPtr<ICoreWebView2Controller>();
    if (events.failed)
      events.failed(text);
  }
};

using WeakState = std::weak_ptr<ViewState>;

// A runtime callback that does nothing once the web view is gone.
template <typename Interface, typename Body>
ComPtr<Interface> handler_for(const WeakState& weak, Body body) {
  return make_handler<Interface>([weak, body](auto... args) -> HRESULT {
    if (const auto state = weak.lock(); state && !state->failed)
      body(*state, args...);
    return S_OK;
  });
}

// The permit for one request of the page: the runtime says whether the user's own input started
// it. Not knowing counts as the page's.
template <typename Args>
HandOffPermit page_hand_off_permit(ViewState& state, Args* args) {
  BOOL user_initiated = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user_initiated)))
    user_initiated = FALSE;
  return state.hand_offs->permit(user_initiated != FALSE);
}

// The timer that tells when the page's row of dropped hand-offs is over runs on the parent
// window, which finds its view's state through a property; the web view removes both when it
// goes, so a timer message that comes after finds nothing.
constexpr wchar_t kViewStateProperty[] = L"HarrowickWebViewState";
constexpr UINT_PTR kHandOffCheckTimer = 1;

void CALLBACK check_hand_offs(HWND parent, UINT, UINT_PTR timer, DWORD) {
  KillTimer(parent, timer);
  if (auto* state = static_cast<ViewState*>(GetPropW(parent, kViewStateProperty)))
    state->hand_offs->check();
}

void check_hand_offs_later(HWND parent, PageHandOffs::Clock::duration delay) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  // Replaces the timer when it is still due.
  SetTimer(parent, kHandOffCheckTimer, static_cast<UINT>(std::max<decltype(ms)>(ms, 1)),
           &check_hand_offs);
}

void on_navigation_starting(ViewState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  // Redirects come here again with their new address, and are asked about like any other.
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)))
    return;
  const std::string address = take_co_string(uri);
  if (state.allow_navigation && !state.allow_navigation(address, page_hand_off_permit(state, args)))
    args->put_Cancel(TRUE);
}

void on_new_window(ViewState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled with no window of ours: nothing opens, neither here nor in a window of the runtime.
  args->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)))
    return;
  const std::string address = take_co_string(uri);
  if (state.new_window_requested)
    state.new_window_requested(address, page_hand_off_permit(state, args));
}

void on_web_message(ViewState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The address is the runtime's own record of the sending document; the page has no say in it.
  LPWSTR source = nullptr;
  LPWSTR text = nullptr;
  if (FAILED(args->get_Source(&source)))
    return;
  const std::string address = take_co_string(source);
  if (FAILED(args->TryGetWebMessageAsString(&text)))
    return;  // not a string: not a request of the bridge
  const std::string request = take_co_string(text);
  const std::string reply = state.host->answer_bridge_message(state.label, request, address);
  if (!reply.empty() && state.view)
    state.view->PostWebMessageAsJson(to_wide(reply).c_str());
}

void on_resource_request(ViewState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri)))
    return;
  const std::string address = take_co_string(uri);
  if (!address.starts_with(std::string(kInternalScheme) + ":"))
    return;
  const AssetResponse answer = answer_asset_request(state.assets, address);
  ComPtr<IStream> body;
  if (!answer.body.empty()) {
    *body.put() = SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size()));
    if (!body) {
      state.host->report("harrowick: cannot serve " + address + ": out of memory");
      return;
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = state.environment->CreateWebResourceResponse(
      body.get(), answer.status, to_wide(answer.reason).c_str(), to_wide(answer.headers).c_str(),
      response.put());
  if (FAILED(made)) {
    state.host->report("harrowick: " + com_failure("cannot serve " + address, made));
    return;
  }
  args->put_Response(response.get());
}

void on_close_requested(ViewState& state, IUnknown*) {
  if (state.events.close_requested)
    state.events.close_requested();
}

// Pages get no dialogs of their own. With the runtime's dialogs turned off, one that is left
// unanswered is dismissed: alert and confirm as if cancelled, prompt with no text. A page that
// asks before it is left is left.
void on_script_dialog(ViewState&, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
  if (SUCCEEDED(args->get_Kind(&kind)) && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
    args->Accept();
}

// The view's own event is the main frame's: every navigation ends here once, loaded, failed or
// cancelled.
void on_navigation_completed(ViewState& state, ICoreWebView2NavigationCompletedEventArgs*) {
  if (state.events.page_load_ended)
    state.events.page_load_ended();
}

// What the process behind the page did, or null when the page itself lives on (a frame's, the
// GPU's or a helper's process, which the runtime makes again by itself).
const char* page_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "stopped answering";
    default:
      return nullptr;
  }
}

// The page's process died (the runtime shows an error page in a new one) or hangs (reported
// again every few seconds while it does): the page is loaded again, a few times in a row at
// most, and then the start page is shown, once a row. When the browser process itself is gone,
// so is the web view, for good. The lines name no address: it may carry a sign-in token.
void on_process_failed(ViewState& state, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind)))
    return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    state.fail("its browser process ended; the window stays empty");
    return;
  }
  const char* failure = page_process_failure(kind);
  if (!failure)
    return;
  const std::string what = "the web process of window \"" + state.label + "\" " + failure;
  const auto next = state.reloads.next(ReloadLimit::Clock::now());
  // Said once a row past the limit: a hanging process goes on being reported.
  if (const std::string line = reload_limit_line(what, state.reloads, next); !line.empty())
    state.host->report(line);
  const std::string window = "window \"" + state.label + "\"";
  if (next == ReloadLimit::Next::Reload) {
    if (const HRESULT reloaded = state.view->Reload(); FAILED(reloaded))
      state.host->report("harrowick: " +
                         com_failure("cannot reload the page of " + window, reloaded));
  } else if (next == ReloadLimit::Next::StartPage) {
    const std::wstring start_page = to_wide(std::string(kInternalPageAddress));
    if (const HRESULT shown = state.view->Navigate(start_page.c_str()); FAILED(shown))
      state.host->report("harrowick: " +
                         com_failure("cannot show the start page in " + window, shown));
  }
}

// Has `on_event` called for one event of the view (`add` is the view's add_ member for it).
template <typename Handler, typename Args>
HRESULT listen(ICoreWebView2& view,
               HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
               const WeakState& weak, void (*on_event)(ViewState&, Args*)) {
  EventRegistrationToken token{};
  const auto handler = handler_for<Handler>(
      weak, [on_event](ViewState& state, ICoreWebView2*, Args* args) { on_event(state, args); });
  return (view.*add)(handler.get(), &token);
}

// Has every event that `add` (a member of the later interface `Later`) adds a handler for
// cancelled. The handler holds nothing of the web view: it stays in force once the view is gone,
// where the runtime would otherwise go ahead.
template <typename Args, typename Later, typename Handler>
HRESULT cancel_every(const ComPtr<ICoreWebView2>& view,
                     HRESULT (STDMETHODCALLTYPE Later::*add)(Handler*, EventRegistrationToken*)) {
  const auto later = view.as<Later>();
  if (!later)
    return E_NOINTERFACE;
  const auto handler = make_handler<Handler>([](ICoreWebView2*, Args* args) -> HRESULT {
    return args ? args->put_Cancel(TRUE) : E_POINTER;
  });
  EventRegistrationToken token{};
  return (later.get()->*add)(handler.get(), &token);
}

// The runtime never starts a program registered for a scheme (mail, settings, any
// application's own): its "open this application?" dialog would let any frame of the page,
// whose navigations nobody asks about, start one. The main frame's navigations to such
// addresses have been asked about by then, and handed to the system when the policy allows.
HRESULT refuse_external_launches(const ComPtr<ICoreWebView2>& view) {
  return cancel_every<ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
      view, &ICoreWebView2_18::add_LaunchingExternalUriScheme);
}

// The page gets no permission (camera, microphone, location, notifications, the clipboard, the
// user's files, ...), whatever its frame or origin, as in a WebKitGTK window: left at its
// default, the runtime would ask the user in a prompt of its own, on the word of any page.
// Autoplay, about which the runtime asks nobody, keeps the runtime's default. Denied even once
// the web view is gone, as the events above are cancelled.
HRESULT deny_permissions(ICoreWebView2& view) {
  const auto handler = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        if (!args)
          return E_POINTER;
        COREWEBVIEW2_PERMISSION_KIND kind{};
        if (SUCCEEDED(args->get_PermissionKind(&kind)) &&
            kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY)
          return S_OK;
        return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      });
  EventRegistrationToken token{};
  return view.add_PermissionRequested(handler.get(), &token);
}

// Nor does it capture the user's screens or windows (getDisplayMedia), which WebKitGTK does not
// offer: cancelled before the runtime shows its picker, whatever the frame.
HRESULT refuse_screen_capture(const ComPtr<ICoreWebView2>& view) {
  return cancel_every<ICoreWebView2ScreenCaptureStartingEventArgs>(
      view, &ICoreWebView2_27::add_ScreenCaptureStarting);
}

// Everything the web view listens to; the first refusal of the runtime ends it. The handlers
// stay until the controller closes.
HRESULT subscribe(const std::shared_ptr<ViewState>& state) {
  const WeakState weak = state;
  ICoreWebView2& view = *state->view.get();
  HRESULT result =
      listen(view, &ICoreWebView2::add_NavigationStarting, weak, on_navigation_starting);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_NewWindowRequested, weak, on_new_window);
  // Only the main frame's messages: those of frames inside the page arrive on the frames'
  // own interfaces, to which nothing here listens.
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_WebMessageReceived, weak, on_web_message);
  if (SUCCEEDED(result))
    result = view.AddWebResourceRequestedFilter(to_wide(internal_scheme_filter()).c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_WebResourceRequested, weak, on_resource_request);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_WindowCloseRequested, weak, on_close_requested);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_ScriptDialogOpening, weak, on_script_dialog);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_NavigationCompleted, weak, on_navigation_completed);
  if (SUCCEEDED(result))
    result = listen(view, &ICoreWebView2::add_ProcessFailed, weak, on_process_failed);
  if (SUCCEEDED(result))
    result = refuse_external_launches(state->view);
  if (SUCCEEDED(result))
    result = deny_permissions(view);
  if (SUCCEEDED(result))
    result = refuse_screen_capture(state->view);
  return result;
}

// The settings that differ from the runtime's defaults: the runtime's own dialogs stay off (the
// page's dialogs are answered by on_script_dialog), and so do the developer tools, with their
// keys and the context menu's "Inspect", as in a window of the Linux backend. Everything else
// keeps the runtime's default.
HRESULT apply_settings(ICoreWebView2& view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = view.get_Settings(settings.put());
  if (SUCCEEDED(result) && !settings)
    result = E_POINTER;
  if (SUCCEEDED(result))
    result = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  if (SUCCEEDED(result))
    result = settings->put_AreDevToolsEnabled(FALSE);
  return result;
}

// The page scripts are in place: the first page loads, then what was asked for meanwhile.
void become_ready(ViewState& state) {
  state.ready = true;
  if (state.events.ready)
    state.events.ready();
  state.view->Navigate(to_wide(state.address).c_str());
  auto pending = std::move(state.pending);
  state.pending.clear();
  for (auto& operation : pending) {
    if (state.failed)
      return;
    operation(state);
  }
}

// Adds the relay and every page script once each, for the main frame only; the first page
// waits until the runtime has taken them all, so that it cannot start without its global.
void add_page_scripts(const std::shared_ptr<ViewState>& state) {
  std::vector<std::string> scripts{bridge_relay_script()};
  for (const auto& script : state->page_scripts)
    scripts.push_back(main_frame_only(script));
  state->page_scripts.clear();
  state->scripts_waiting = scripts.size();
  for (const auto& script : scripts) {
    const HRESULT added = state->view->AddScriptToExecuteOnDocumentCreated(
        to_wide(script).c_str(),
        handler_for<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            state,
            [](ViewState& s, HRESULT result, LPCWSTR) {
              if (FAILED(result)) {
                s.fail(com_failure("cannot add a page script to the web view", result));
                return;
              }
              if (--s.scripts_waiting == 0)
                become_ready(s);
            })
            .get());
    if (FAILED(added)) {
      state->fail(com_failure("cannot add a page script to the web view", added));
      return;
    }
  }
}

void controller_made(const std::shared_ptr<ViewState>& state, ICoreWebView2Controller* controller) {
  state->controller = controller;
  if (const HRESULT got = controller->get_CoreWebView2(state->view.put());
      FAILED(got) || !state->view) {
    state->fail(com_failure("cannot reach the web view", FAILED(got) ? got : E_POINTER));
    return;
  }
  RECT client{};
  GetClientRect(state->parent, &client);
  controller->put_Bounds(client);
  if (const HRESULT subscribed = subscribe(state); FAILED(subscribed)) {
    state->fail(com_failure("cannot listen to the web view", subscribed));
    return;
  }
  if (const HRESULT applied = apply_settings(*state->view.get()); FAILED(applied)) {
    state->fail(com_failure("cannot set up the web view's settings", applied));
    return;
  }
  add_page_scripts(state);
}

void make_controller(const std::shared_ptr<ViewState>& state,
                     ICoreWebView2Environment* environment) {
  state->environment = environment;
  const WeakState weak = state;
  const HRESULT started = environment->CreateCoreWebView2Controller(
      state->parent, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                         [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                           const auto state = weak.lock();
                           if (!state || state->failed) {
                             if (controller)  // made for a window that is gone
                               controller->Close();
                             return S_OK;
                           }
                           if (FAILED(result) || !controller)
                             state->fail(com_failure("cannot make the web view",
                                                     FAILED(result) ? result : E_POINTER));
                           else
                             controller_made(state, controller);
                           return S_OK;
                         })
                         .get());
  if (FAILED(started))
    state->fail(com_failure("cannot make the web view", started));
}

class WebView2View final : public WebView {
 public:
  explicit WebView2View(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
  ~WebView2View() override {
    KillTimer(state_->parent, kHandOffCheckTimer);
    RemovePropW(state_->parent, kViewStateProperty);
    // Callbacks still due find the state gone or spent; the runtime lets go of the view.
    state_->failed = true;
    state_->pending.clear();
    if (state_->controller)
      state_->controller->Close();
  }

  void navigate(const std::string& address) override {
    state_->run([address](ViewState& s) {
      // A page the program asks for starts a new row of reloads.
      s.reloads.reset();
      s.view->Navigate(to_wide(address).c_str());
    });
  }
  void fit(const RECT& client) override {
    state_->run([client](ViewState& s) { s.controller->put_Bounds(client); });
  }
  void set_visible(bool visible) override {
    state_->run([visible](ViewState& s) { s.controller->put_IsVisible(visible ? TRUE : FALSE); });
  }
  void focus() override {
    state_->run(
        [](ViewState& s) { s.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); });
  }

 private:
  std::shared_ptr<ViewState> state_;
};

}  // namespace

std::unique_ptr<WebView> create_web_view(WebViewRuntime& runtime, HWND parent,
                                         const GuiWindowSpec& spec, GuiHost& host,
                                         WebViewEvents events) {
  auto& loaded = static_cast<LoadedWebViewRuntime&>(runtime);
  auto state = std::make_shared<ViewState>();
  state->parent = parent;
  state->host = &host;
  state->label = spec.label;
  state->address = spec.address;
  state->page_scripts = spec.page_scripts;
  state->allow_navigation = spec.allow_navigation;
  state->new_window_requested = spec.new_window_requested;
  state->events = std::move(events);
  state->assets = loaded.assets();
  state->hand_offs.emplace(
      spec.label, [host = &host](const std::string& line) { host->report(line); },
      [parent](PageHandOffs::Clock::duration delay) { check_hand_offs_later(parent, delay); });
  SetPropW(parent, kViewStateProperty, state.get());
  auto view = std::make_unique<WebView2View>(state);
  loaded.with_environment(
      [weak = WeakState(state)](ICoreWebView2Environment* environment, const std::string& error) {
        const auto state = weak.lock();
        if (!state || state->failed)
          return;
        if (!environment)
          state->fail(error);
        else
          make_controller(state, environment);
      });
  return view;
}

}  // namespace harrowick::framework::win32
