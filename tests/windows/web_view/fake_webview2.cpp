// A stand-in for the WebView2 runtime, built as WebView2Loader.dll for the glue's tests: no
// real runtime can run under Wine. It implements the few interfaces and members the glue uses
// (the rest answer E_NOTIMPL), completes every asynchronous call through the thread's message
// queue as the runtime does, records each call, and fires the runtime's events for the test.

#define HARROWICK_FAKE_WEBVIEW2_BUILD
#include "tests/windows/web_view/fake_webview2.h"

#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/win32/web_view_com.h"
#include "platform/windows/wide_text.h"

using namespace harrowick::framework::win32;
using harrowick::platform::from_wide_lossy;
using harrowick::platform::to_wide;

namespace {

// A member of the SDK's interfaces that the glue does not call.
#define HARROWICK_NOT_USED(signature)            \
  HRESULT STDMETHODCALLTYPE signature override { \
    return E_NOTIMPL;                            \
  }

// Turns a wide string that may be null into UTF-8 text. A null gives an empty string, so log lines
// and fields never hold a null.
std::string text_of(LPCWSTR text) {
  return text ? from_wide_lossy(text) : std::string();
}

// Hands text back through a COM out-parameter as a string made by co_string, which the caller
// frees with CoTaskMemFree, as fake_fire_resource_request does with the reason phrase. A null
// out-pointer gives E_POINTER and allocates nothing.
HRESULT out_string(LPWSTR* out, const std::string& text) {
  if (!out)
    return E_POINTER;
  *out = co_string(to_wide(text));
  return S_OK;
}

// --- the record -----------------------------------------------------------------------------

struct Record {
  // Every recorded call as one line ending in a newline, in call order. fake_log hands it to the
  // test and fake_reset empties it.
  std::string log;
  // The full text of each document-creation script, in the order added. A script's id is its
  // 1-based position here.
  std::vector<std::string> scripts;
  // A failure that the next controller creation completes with. That one creation takes it and
  // sets it back to S_OK.
  HRESULT fail_next_controller = S_OK;
  // While set, controller completions wait in held_controllers instead of being posted. This lets
  // a test act before the glue gets its controller.
  bool hold_controllers = false;
  std::vector<std::function<void()>> held_controllers;  // their completions, in order
  // What every request argument reports for IsUserInitiated, set through fake_set_user_initiated.
  BOOL user_initiated = FALSE;
  // fake_offer_later_interfaces(0) clears this, and QueryInterface then answers E_NOINTERFACE for
  // those interfaces.
  bool later_interfaces = true;  // the web view answers for ICoreWebView2_2 to _27
  // Copies of the text the test's getters return. They are kept here so each returned pointer
  // stays valid after the call, until the same getter runs again.
  std::string returned_log, returned_script, returned_response;
};
// One record per process, made on first use. Every fake object and every test function reads and
// writes this same instance.
Record& record() {
  static Record instance;
  return instance;
}

// Appends to the in-memory log. When HARROWICK_FAKE_WEBVIEW2_LOG names a file, it also appends the
// line there.
void log_line(const std::string& line) {
  record().log += line + "\n";
  wchar_t file[MAX_PATH];
  // The unsigned subtraction folds both failures into one test. An unset variable returns 0, which
  // wraps to the largest DWORD. A path too long for the buffer returns a needed size of at least
  // MAX_PATH. Only a fitted length from 1 to MAX_PATH - 1 passes; for example, a length of 12
  // gives 11 < 259.
  if (GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_LOG", file, MAX_PATH) - 1 < MAX_PATH - 1) {
    // The file is opened in append mode and closed after each line. Earlier lines are kept, and
    // each line reaches the file before the call returns.
    if (FILE* out = _wfopen(file, L"ab")) {
      std::fputs((line + "\n").c_str(), out);
      std::fclose(out);
    }
  }
}

// Later, from the thread's message loop, as the runtime completes its asynchronous calls.
LRESULT CALLBACK run_posted(HWND window, UINT message, WPARAM, LPARAM data) {
  // Only WM_APP carries a posted call. Every other message the window gets, such as those of its
  // creation, goes to the default procedure.
  if (message != WM_APP)
    return DefWindowProcW(window, message, 0, data);
  // The lParam is the heap-allocated function that post made. It runs once and is then deleted, so
  // the message loop that runs each posted call also frees it.
  auto* call = reinterpret_cast<std::function<void()>*>(data);
  (*call)();
  delete call;
  return 0;
}

// Queues a call to run later on the thread's message loop, after the current call has returned.
// The runtime completes its asynchronous calls and raises its events the same way.
void post(std::function<void()> call) {
  // The message-only window is made once, on the first call, by the calling thread. Its messages
  // are dispatched on that thread's loop, so all posted calls run there, and that thread must pump
  // messages for any of them to run.
  static HWND queue = [] {
    WNDCLASSW type{};
    type.lpfnWndProc = run_posted;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"HarrowickFakeWebView2";
    RegisterClassW(&type);
    return CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         type.hInstance, nullptr);
  }();
  // Ownership of the new function passes to the message, and run_posted deletes it after running
  // it.
  PostMessageW(queue, WM_APP, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(call))));
}

// Event handlers by token, for one event.
template <typename Handler>
struct Handlers {
  // Registered handlers keyed by token, each held by a counted reference until removed. Tokens
  // only grow, so the map's order makes firing follow registration order.
  std::map<INT64, ComPtr<Handler>> by_token;
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    // One counter for each handler type, shared by every Handlers of that type and never reset.
    // navigation_starting and frame_navigation_starting therefore draw from the same counter, and
    // tokens never repeat within the process.
    static INT64 next = 1;
    if (!handler || !token)
      return E_POINTER;
    // Tokens start at 1 and increase. For example, the first handler of a type gets 1 and the next
    // one of that type gets 2, whichever event it joins.
    token->value = next++;
    by_token[token->value] = handler;
    return S_OK;
  }
  // Removing an unknown or already removed token changes nothing and still returns S_OK.
  HRESULT remove(EventRegistrationToken token) {
    by_token.erase(token.value);
    return S_OK;
  }
  template <typename Args>
  void fire(ICoreWebView2* sender, Args* args) {
    // Firing a copy lets a handler remove itself or another during the loop without breaking the
    // iteration. A handler removed mid-loop is still invoked this round, because the copy holds
    // its reference.
    auto handlers = by_token;  // a handler may remove itself
    // The handlers' HRESULTs are ignored and each runs in turn. Later handlers see what earlier
    // ones put into the shared arguments.
    for (auto& [token, handler] : handlers)
      handler->Invoke(sender, args);
  }
};

// --- event arguments --------------------------------------------------------------------------

// The arguments of an event that a handler may cancel, and what the handlers left.
template <typename Interface>
class CancellableArgs : public ComObject<Interface> {
 public:
  // Cancel starts FALSE and keeps the last value any handler put. The test function reads it back
  // after firing.
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  BOOL cancel = FALSE;
};

// A request of the page that a handler may cancel: its address too, and whether the user's own
// input started it.
template <typename Interface>
class CancellableRequestArgs : public CancellableArgs<Interface> {
 public:
  // The address is fixed at creation, and each get_Uri hands out a fresh copy of it.
  explicit CancellableRequestArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  // Reads the record at the time of the call, so a change made by fake_set_user_initiated shows
  // even on arguments already made.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = record().user_initiated;
    return S_OK;
  }

 private:
  std::string uri_;
};

// Arguments of a top-level or frame navigation. Frame navigations are always fired with redirected
// false.
class NavigationStartingArgs final
    : public CancellableRequestArgs<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool redirected)
      : CancellableRequestArgs(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_;
    return S_OK;
  }
  HARROWICK_NOT_USED(get_RequestHeaders(ICoreWebView2HttpRequestHeaders**))
  HARROWICK_NOT_USED(get_NavigationId(UINT64*))

 private:
  // Stored from a bool, so get_IsRedirected answers 1 or 0.
  BOOL redirected_;
};

// Arguments of a launch of an external scheme. Only the address, the user flag and the cancel flag
// are answered.
class LaunchingExternalUriSchemeArgs final
    : public CancellableRequestArgs<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  using CancellableRequestArgs::CancellableRequestArgs;
  HARROWICK_NOT_USED(get_InitiatingOrigin(LPWSTR*))
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
};

// A request of the page for a permission (the camera, the location, notifications, ...). The
// runtime asks the user in a prompt of its own while the state stays at its default.
class PermissionRequestedArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  // The kind is whatever integer the test passed, cast to the enumeration.
  PermissionRequestedArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string uri)
      : kind_(kind), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = record().user_initiated;
    return S_OK;
  }
  // The handlers' decision. It stays DEFAULT unless a handler puts another state, and
  // fake_fire_permission_requested returns it as an integer.
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::string uri_;
};

// The page asks to capture a screen or a window; the runtime shows its picker unless cancelled.
class ScreenCaptureStartingArgs final
    : public CancellableArgs<ICoreWebView2ScreenCaptureStartingEventArgs> {
 public:
  // Handled is kept beside Cancel and both start FALSE. fake_fire_screen_capture_starting reports
  // only Cancel.
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HARROWICK_NOT_USED(get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo**))
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
  BOOL handled = FALSE;
};

// Arguments of a request to open a new window. A handler marks it handled, and
// fake_fire_new_window returns that flag.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HARROWICK_NOT_USED(put_NewWindow(ICoreWebView2*))
  HARROWICK_NOT_USED(get_NewWindow(ICoreWebView2**))
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = record().user_initiated;
    return S_OK;
  }
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
  HARROWICK_NOT_USED(get_WindowFeatures(ICoreWebView2WindowFeatures**))
  BOOL handled = FALSE;

 private:
  std::string uri_;
};

// A web message from the page, holding its source and JSON text exactly as the test gave them.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::string source, std::string json)
      : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    return out_string(value, source_);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return out_string(value, json_);
  }
  // Parses the JSON without exceptions. Anything that is not a JSON string, including text that
  // fails to parse, answers E_INVALIDARG with a null out. For example, "\"hi\"" gives hi, while
  // {"a":1} is refused.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    const auto message = nlohmann::json::parse(json_, nullptr, false);
    if (!message.is_string()) {
      *value = nullptr;
      return E_INVALIDARG;
    }
    return out_string(value, message.get<std::string>());
  }

 private:
  std::string source_, json_;
};

// The request inside a resource event. Only the address and the method, which is always GET, are
// answered.
class ResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return out_string(method, "GET");
  }
  HARROWICK_NOT_USED(put_Uri(LPCWSTR))
  HARROWICK_NOT_USED(put_Method(LPCWSTR))
  HARROWICK_NOT_USED(get_Content(IStream**))
  HARROWICK_NOT_USED(put_Content(IStream*))
  HARROWICK_NOT_USED(get_Headers(ICoreWebView2HttpRequestHeaders**))

 private:
  std::string uri_;
};

// A response the glue makes through the environment. It holds a reference to the content stream,
// which the test reads after the event.
class ResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  ResourceResponse(IStream* content, int status, std::string reason, std::string headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers(std::move(headers)) {}
  // Adds a reference to the stream before handing it out, so the caller owns one. A null stream is
  // handed out as null with S_OK.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = content_.get();
    if (*content)
      (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return out_string(reason, reason_);
  }
  HARROWICK_NOT_USED(put_Content(IStream*))
  HARROWICK_NOT_USED(get_Headers(ICoreWebView2HttpResponseHeaders**))
  HARROWICK_NOT_USED(put_StatusCode(int))
  HARROWICK_NOT_USED(put_ReasonPhrase(LPCWSTR))

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;

 public:
  // The header text as given to CreateWebResourceResponse. It is public so the test side can print
  // it without a headers interface.
  std::string headers;
};

// Arguments of a resource request. The response starts null and ends as whatever the last handler
// put, if any.
class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(std::string uri)
      : request_(make_com<ResourceRequest>(std::move(uri))) {}
  // The request always exists, because it is made at construction, and the caller gets its own
  // reference.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response)
      (*response)->AddRef();
    return S_OK;
  }
  // Replaces any earlier response. The ComPtr takes its own reference and drops the one it held
  // before.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = response;
    return S_OK;
  }
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
  HARROWICK_NOT_USED(get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*))

  ComPtr<ICoreWebView2WebResourceResponse> response_;

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
};

// A script dialog of the given kind, with a fixed page address, a fixed message and an empty
// default text. The test reads back whether a handler accepted it.
class ScriptDialogArgs final : public ComObject<ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  explicit ScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return out_string(uri, "https://studio.example.test/");
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    return out_string(message, "Are you sure?");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return out_string(text, ""); }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    return out_string(text, result_text);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    // A null text is stored as empty.
    result_text = text_of(text);
    return S_OK;
  }
  // Accept only sets the flag, which fake_fire_script_dialog returns.
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted = TRUE;
    return S_OK;
  }
  HARROWICK_NOT_USED(GetDeferral(ICoreWebView2Deferral**))
  BOOL accepted = FALSE;
  std::string result_text;

 private:
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
};

// A finished navigation. On failure the error status is connection aborted; on success it is
// unknown.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit NavigationCompletedArgs(bool success) : success_(success) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                       : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
    return S_OK;
  }
  HARROWICK_NOT_USED(get_NavigationId(UINT64*))

 private:
  BOOL success_;
};

// The kind is whatever integer the test passed, cast to the enumeration.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// --- the web view's settings --------------------------------------------------------------------

// Records each setting the glue puts, one log line each ("settings <name> <value>"), and answers
// with what was put, or else the runtime's default: every one of these is on.
class FakeSettings final : public ComObject<ICoreWebView2Settings> {
 public:
// Each use makes a put that logs and stores the value under its short name. It also makes a get
// that answers that value, or TRUE for a setting never put. For example,
// put_IsScriptEnabled(FALSE) logs "settings script 0", and get_IsScriptEnabled then answers FALSE.
#define HARROWICK_FAKE_SETTING(Member, name)                                 \
  HRESULT STDMETHODCALLTYPE put_##Member(BOOL value) override {              \
    log_line(std::string("settings ") + name + " " + std::to_string(value)); \
    values_[name] = value;                                                   \
    return S_OK;                                                             \
  }                                                                          \
  HRESULT STDMETHODCALLTYPE get_##Member(BOOL* value) override {             \
    if (!value)                                                              \
      return E_POINTER;                                                      \
    const auto found = values_.find(name);                                   \
    *value = found == values_.end() ? TRUE : found->second;                  \
    return S_OK;                                                             \
  }
  // The nine settings the fake answers for; each short name is the word that appears in its log
  // line.
  HARROWICK_FAKE_SETTING(IsScriptEnabled, "script")
  HARROWICK_FAKE_SETTING(IsWebMessageEnabled, "web_message")
  HARROWICK_FAKE_SETTING(AreDefaultScriptDialogsEnabled, "default_script_dialogs")
  HARROWICK_FAKE_SETTING(IsStatusBarEnabled, "status_bar")
  HARROWICK_FAKE_SETTING(AreDevToolsEnabled, "dev_tools")
  HARROWICK_FAKE_SETTING(AreDefaultContextMenusEnabled, "default_context_menus")
  HARROWICK_FAKE_SETTING(AreHostObjectsAllowed, "host_objects")
  HARROWICK_FAKE_SETTING(IsZoomControlEnabled, "zoom_control")
  HARROWICK_FAKE_SETTING(IsBuiltInErrorPageEnabled, "built_in_error_page")
#undef HARROWICK_FAKE_SETTING

 private:
  // Only settings that were put appear here; a name that is absent means the default TRUE.
  std::map<std::string, BOOL> values_;
};

// --- the web view -------------------------------------------------------------------------------

// The page of the first navigation follows the links in HARROWICK_FAKE_WEBVIEW2_FOLLOW (addresses
// separated by spaces), one after the other, once the navigation's call has returned: the
// runtime asks the glue about each as it asks about a link the user clicks ("follow <uri>" in
// the log, then "cancel" when the glue refuses it).
void follow_links_once() {
  // Following happens at most once per process, on the first Navigate. fake_reset does not clear
  // this flag, so later tests in the same process follow no links.
  static bool followed = false;
  if (std::exchange(followed, true))
    return;
  wchar_t value[2048];
  const DWORD length = GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_FOLLOW", value, 2048);
  // GetEnvironmentVariableW returns 0 when the variable is unset or empty, and the needed size
  // when the buffer is too small. Both cases, 0 and 2048 or more, end here with no links.
  if (length == 0 || length >= 2048)
    return;
  const std::string links = from_wide_lossy(std::wstring_view(value, length));
  // The links are copied into the posted call, so they are followed on the message loop after
  // Navigate has returned.
  post([links] {
    // Splits on single spaces. For "a  b" the pieces are "a" from 0 to 1, an empty piece at 2 that
    // is skipped, and "b" from 3 to the end. When no space follows, end becomes the text's size.
    for (std::size_t start = 0, end; start < links.size(); start = end + 1) {
      end = std::min(links.find(' ', start), links.size());
      if (end == start)
        continue;
      const std::string uri = links.substr(start, end - start);
      log_line("follow " + uri);
      // Each link fires as a navigation that is not redirected, on the same path a test uses. A
      // cancelling handler therefore adds "cancel" after the "follow" line.
      fake_fire_navigation_starting(uri.c_str(), 0);
    }
  });
}

// The runtime's web view with its later interfaces, which are all this one object.
class FakeWebView final : public ComObject<ICoreWebView2_27> {
 public:
  // IUnknown and ICoreWebView2 always answer with this object. ICoreWebView2_2 to _27 answer with
  // the same object only while the record offers them, so a test can show the glue a runtime
  // without them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    static const IID* const later[] = {
        &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
        &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
        &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
        &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
        &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
        &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24, &IID_ICoreWebView2_25,
        &IID_ICoreWebView2_26, &IID_ICoreWebView2_27};
    const bool is_later =
        std::any_of(std::begin(later), std::end(later), [&](const IID* id) { return iid == *id; });
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2 ||
        (is_later && record().later_interfaces)) {
      *object = static_cast<ICoreWebView2_27*>(this);
      // The reference added here belongs to the caller.
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Logs the address and starts the one-time link following. No navigation events fire on their
  // own; the test fires them.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_line("navigate " + text_of(uri));
    follow_links_once();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    std::string text = text_of(script);
    // Only the first 40 characters go into the log, with line breaks turned into spaces so each
    // call stays one log line. The full text is kept for fake_script.
    std::string head = text.substr(0, 40);
    for (char& c : head)
      if (c == '\n' || c == '\r')
        c = ' ';
    log_line("add_script " + head);
    record().scripts.push_back(std::move(text));
    // The id is the script's 1-based count in the record. For example, the third script added
    // since the last reset gets "3".
    const std::wstring id = std::to_wstring(record().scripts.size());
    // The handler is held by a counted reference until the posted completion runs after this call
    // returns. That completion logs "script_ready <id>" and then reports S_OK with the id.
    post([done = ComPtr(done), id] {
      log_line("script_ready " + from_wide_lossy(id));
      done->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  // Only logged; nothing is delivered to any page.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    log_line("post_json " + text_of(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // The resource context is logged as its integer value.
    log_line("filter " + text_of(uri) + " " + std::to_string(int(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    // Each add and remove of an event below forwards to that event's Handlers. Events without a
    // Handlers here answer E_NOTIMPL.
    return navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return frame_navigation_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return frame_navigation_starting.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return new_window.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return web_message.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return web_message.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return resource_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return resource_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* t) override {
    return close_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
    return close_requested.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return script_dialog.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
    return script_dialog.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return navigation_completed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return navigation_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) override {
    return frame_navigation_completed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken t) override {
    return frame_navigation_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return process_failed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return process_failed.remove(t);
  }
  // Hands out this view's one settings object, with a reference for the caller. Settings put
  // through any copy stay with this view only.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings)
      return E_POINTER;
    *settings = settings_.get();
    (*settings)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Reload is only logged and fires no events.
    log_line("reload");
    return S_OK;
  }
  HARROWICK_NOT_USED(get_Source(LPWSTR*))
  HARROWICK_NOT_USED(NavigateToString(LPCWSTR))
  HARROWICK_NOT_USED(add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                        EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_ContentLoading(EventRegistrationToken))
  HARROWICK_NOT_USED(add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                       EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_SourceChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                        EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_HistoryChanged(EventRegistrationToken))
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return permission_requested.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
    return permission_requested.remove(t);
  }
  HARROWICK_NOT_USED(RemoveScriptToExecuteOnDocumentCreated(LPCWSTR))
  HARROWICK_NOT_USED(ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*))
  HARROWICK_NOT_USED(CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                    ICoreWebView2CapturePreviewCompletedHandler*))
  HARROWICK_NOT_USED(PostWebMessageAsString(LPCWSTR))
  HARROWICK_NOT_USED(CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*))
  HARROWICK_NOT_USED(get_BrowserProcessId(UINT32*))
  HARROWICK_NOT_USED(get_CanGoBack(BOOL*))
  HARROWICK_NOT_USED(get_CanGoForward(BOOL*))
  HARROWICK_NOT_USED(GoBack())
  HARROWICK_NOT_USED(GoForward())
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HARROWICK_NOT_USED(Stop())
  HARROWICK_NOT_USED(add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                              EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_DocumentTitleChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_DocumentTitle(LPWSTR*))
  HARROWICK_NOT_USED(AddHostObjectToScript(LPCWSTR, VARIANT*))
  HARROWICK_NOT_USED(RemoveHostObjectFromScript(LPCWSTR))
  HARROWICK_NOT_USED(OpenDevToolsWindow())
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HARROWICK_NOT_USED(get_ContainsFullScreenElement(BOOL*))
  HARROWICK_NOT_USED(RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                      const COREWEBVIEW2_WEB_RESOURCE_CONTEXT))
  // ICoreWebView2_2
  HARROWICK_NOT_USED(add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_WebResourceResponseReceived(EventRegistrationToken))
  HARROWICK_NOT_USED(NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*))
  HARROWICK_NOT_USED(add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                          EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_DOMContentLoaded(EventRegistrationToken))
  HARROWICK_NOT_USED(get_CookieManager(ICoreWebView2CookieManager**))
  HARROWICK_NOT_USED(get_Environment(ICoreWebView2Environment**))
  // ICoreWebView2_3
  HARROWICK_NOT_USED(TrySuspend(ICoreWebView2TrySuspendCompletedHandler*))
  HARROWICK_NOT_USED(Resume())
  HARROWICK_NOT_USED(get_IsSuspended(BOOL*))
  HARROWICK_NOT_USED(SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                       COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND))
  HARROWICK_NOT_USED(ClearVirtualHostNameToFolderMapping(LPCWSTR))
  // ICoreWebView2_4
  HARROWICK_NOT_USED(add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                      EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_FrameCreated(EventRegistrationToken))
  HARROWICK_NOT_USED(add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*,
                                          EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_DownloadStarting(EventRegistrationToken))
  // ICoreWebView2_5
  HARROWICK_NOT_USED(add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_ClientCertificateRequested(EventRegistrationToken))
  // ICoreWebView2_6
  HARROWICK_NOT_USED(OpenTaskManagerWindow())
  // ICoreWebView2_7
  HARROWICK_NOT_USED(PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                ICoreWebView2PrintToPdfCompletedHandler*))
  // ICoreWebView2_8
  HARROWICK_NOT_USED(add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                        EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_IsMutedChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_IsMuted(BOOL*))
  HARROWICK_NOT_USED(put_IsMuted(BOOL))
  HARROWICK_NOT_USED(add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_IsDocumentPlayingAudioChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_IsDocumentPlayingAudio(BOOL*))
  // ICoreWebView2_9
  HARROWICK_NOT_USED(add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_IsDefaultDownloadDialogOpen(BOOL*))
  HARROWICK_NOT_USED(OpenDefaultDownloadDialog())
  HARROWICK_NOT_USED(CloseDefaultDownloadDialog())
  HARROWICK_NOT_USED(get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*))
  HARROWICK_NOT_USED(put_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT))
  HARROWICK_NOT_USED(get_DefaultDownloadDialogMargin(POINT*))
  HARROWICK_NOT_USED(put_DefaultDownloadDialogMargin(POINT))
  // ICoreWebView2_10
  HARROWICK_NOT_USED(add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_BasicAuthenticationRequested(EventRegistrationToken))
  // ICoreWebView2_11
  HARROWICK_NOT_USED(CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*))
  HARROWICK_NOT_USED(add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*,
                                              EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_ContextMenuRequested(EventRegistrationToken))
  // ICoreWebView2_12
  HARROWICK_NOT_USED(add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*,
                                              EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_StatusBarTextChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_StatusBarText(LPWSTR*))
  // ICoreWebView2_13
  HARROWICK_NOT_USED(get_Profile(ICoreWebView2Profile**))
  // ICoreWebView2_14
  HARROWICK_NOT_USED(add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_ServerCertificateErrorDetected(EventRegistrationToken))
  HARROWICK_NOT_USED(ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*))
  // ICoreWebView2_15
  HARROWICK_NOT_USED(add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*,
                                        EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_FaviconChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(get_FaviconUri(LPWSTR*))
  HARROWICK_NOT_USED(GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                ICoreWebView2GetFaviconCompletedHandler*))
  // ICoreWebView2_16
  HARROWICK_NOT_USED(Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*))
  HARROWICK_NOT_USED(ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND))
  HARROWICK_NOT_USED(PrintToPdfStream(ICoreWebView2PrintSettings*,
                                      ICoreWebView2PrintToPdfStreamCompletedHandler*))
  // ICoreWebView2_17
  HARROWICK_NOT_USED(PostSharedBufferToScript(ICoreWebView2SharedBuffer*,
                                              COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR))
  // ICoreWebView2_18
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
      ICoreWebView2LaunchingExternalUriSchemeEventHandler* h, EventRegistrationToken* t) override {
    return launching_external_uri_scheme.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken t) override {
    return launching_external_uri_scheme.remove(t);
  }
  // ICoreWebView2_19 to _26
  HARROWICK_NOT_USED(get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*))
  HARROWICK_NOT_USED(put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL))
  HARROWICK_NOT_USED(get_FrameId(UINT32*))
  HARROWICK_NOT_USED(ExecuteScriptWithResult(LPCWSTR,
                                             ICoreWebView2ExecuteScriptWithResultCompletedHandler*))
  HARROWICK_NOT_USED(AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS))
  HARROWICK_NOT_USED(RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS))
  HARROWICK_NOT_USED(PostWebMessageAsJsonWithAdditionalObjects(LPCWSTR,
                                                               ICoreWebView2ObjectCollectionView*))
  HARROWICK_NOT_USED(add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler*,
                                              EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_NotificationReceived(EventRegistrationToken))
  HARROWICK_NOT_USED(add_SaveAsUIShowing(ICoreWebView2SaveAsUIShowingEventHandler*,
                                         EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_SaveAsUIShowing(EventRegistrationToken))
  HARROWICK_NOT_USED(ShowSaveAsUI(ICoreWebView2ShowSaveAsUICompletedHandler*))
  HARROWICK_NOT_USED(add_SaveFileSecurityCheckStarting(
      ICoreWebView2SaveFileSecurityCheckStartingEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_SaveFileSecurityCheckStarting(EventRegistrationToken))
  // ICoreWebView2_27
  HRESULT STDMETHODCALLTYPE add_ScreenCaptureStarting(
      ICoreWebView2ScreenCaptureStartingEventHandler* h, EventRegistrationToken* t) override {
    return screen_capture_starting.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScreenCaptureStarting(EventRegistrationToken t) override {
    return screen_capture_starting.remove(t);
  }

  // The handlers of each event the fake can fire. They are public so the fire template can reach
  // them through a member pointer.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting,
      frame_navigation_starting;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested;
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed,
      frame_navigation_completed;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  Handlers<ICoreWebView2ScreenCaptureStartingEventHandler> screen_capture_starting;
  Handlers<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external_uri_scheme;

 private:
  // Each view has its own settings, so the view of a new controller starts with every setting at
  // its default.
  ComPtr<FakeSettings> settings_ = make_com<FakeSettings>();
};

// The web view made last; the events are fired on it.
ComPtr<FakeWebView>& current_view() {
  // Replaced each time a controller creation completes, and emptied by fake_reset. Events fired
  // while it is empty reach no handler.
  static ComPtr<FakeWebView> view;
  return view;
}

// The controller that a creation completes with. It logs what the glue sets and hands back the
// view it was made with.
class FakeController final : public ComObject<ICoreWebView2Controller> {
 public:
  explicit FakeController(ComPtr<FakeWebView> view) : view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // Logs the integer given, e.g. "visible 1".
    log_line("visible " + std::to_string(visible));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // Logs left, top, right and bottom in that order, e.g. "bounds 0 0 800 600".
    log_line("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
             std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    // Only the programmatic reason is told apart; every other reason logs "focus other".
    log_line(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "focus programmatic"
                                                                   : "focus other");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // The handlers stay registered, so that a test can see that a closed view ignores them.
    log_line("close");
    return S_OK;
  }
  // Returns the view this controller was made with. A later creation that replaces current_view
  // does not change it.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = view_.get();
    (*view)->AddRef();
    return S_OK;
  }
  HARROWICK_NOT_USED(get_IsVisible(BOOL*))
  HARROWICK_NOT_USED(get_Bounds(RECT*))
  HARROWICK_NOT_USED(get_ZoomFactor(double*))
  HARROWICK_NOT_USED(put_ZoomFactor(double))
  HARROWICK_NOT_USED(add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                           EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_ZoomFactorChanged(EventRegistrationToken))
  HARROWICK_NOT_USED(SetBoundsAndZoomFactor(RECT, double))
  HARROWICK_NOT_USED(add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                            EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_MoveFocusRequested(EventRegistrationToken))
  HARROWICK_NOT_USED(add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_GotFocus(EventRegistrationToken))
  HARROWICK_NOT_USED(add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_LostFocus(EventRegistrationToken))
  HARROWICK_NOT_USED(add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                               EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_AcceleratorKeyPressed(EventRegistrationToken))
  HARROWICK_NOT_USED(get_ParentWindow(HWND*))
  HARROWICK_NOT_USED(put_ParentWindow(HWND))
  HARROWICK_NOT_USED(NotifyParentWindowPositionChanged())

 private:
  ComPtr<FakeWebView> view_;
};

// True when HARROWICK_FAKE_WEBVIEW2_REFUSE_CONTROLLER is set to any non-empty value. While it
// stays set, every creation fails, not only the next one.
bool controllers_refused() {
  wchar_t value[8];
  return GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_REFUSE_CONTROLLER", value, 8) > 0;
}

class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
 public:
  // Logs the call and decides at once whether the creation will fail. It completes later, either
  // through the message loop or when the test releases held completions.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    log_line("create_controller");
    // A failure set by fake_fail_next_controller is taken and cleared here, so it applies to one
    // creation. It takes precedence over the variable's refusal, which is checked only when no
    // failure was set.
    HRESULT failure = std::exchange(record().fail_next_controller, S_OK);
    if (SUCCEEDED(failure) && controllers_refused())
      failure = E_ACCESSDENIED;
    // The handler and the outcome are captured, so a held completion keeps the handler alive until
    // it runs.
    std::function<void()> complete = [done = ComPtr(done), failure] {
      if (FAILED(failure)) {
        done->Invoke(failure, nullptr);
        return;
      }
      // The new view is made only when the completion runs. A held creation therefore leaves the
      // earlier view current until it is released.
      current_view() = make_com<FakeWebView>();
      const auto controller = make_com<FakeController>(current_view());
      done->Invoke(S_OK, controller.get());
    };
    // Held completions keep their order and are posted together by fake_hold_controllers(0).
    if (record().hold_controllers)
      record().held_controllers.push_back(std::move(complete));
    else
      post(std::move(complete));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    // Makes a response holding the given stream, status, reason and header text, with a reference
    // for the caller. A null reason or header text is kept as empty.
    auto made = make_com<ResourceResponse>(content, status, text_of(reason), text_of(headers));
    *response = made.get();
    (*response)->AddRef();
    return S_OK;
  }
  HARROWICK_NOT_USED(get_BrowserVersionString(LPWSTR*))
  HARROWICK_NOT_USED(add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*))
  HARROWICK_NOT_USED(remove_NewBrowserVersionAvailable(EventRegistrationToken))
};

// True when HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME is set to any non-empty value.
// GetAvailableCoreWebView2BrowserVersionString then reports that no runtime is found.
bool runtime_missing() {
  wchar_t value[8];
  return GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME", value, 8) > 0;
}

// The installed runtime's version: HARROWICK_FAKE_WEBVIEW2_VERSION, or the one the glue asks for.
std::wstring runtime_version() {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_VERSION", value, 64);
  // A value of 64 characters or more does not fit the buffer and is treated like an unset one, so
  // the fixed version is used.
  return length > 0 && length < 64 ? std::wstring(value, length) : L"145.0.3800.47";
}

// The four numbers of a version text, up to a channel name after a space; empty when there are
// not four.
std::vector<unsigned long> version_numbers(std::wstring_view text) {
  std::vector<unsigned long> numbers;
  std::size_t at = 0;
  // Each pass reads one run of digits. The first three must be followed by a dot, and the fourth
  // by the end or a space. For example, "145.0.3800.47 beta" gives 145, 0, 3800 and 47 and ignores
  // the rest, while "145.0.3800" ends after its third number and gives nothing.
  while (numbers.size() < 4) {
    std::size_t end = at;
    while (end < text.size() && iswdigit(text[end]))
      ++end;
    // An empty run, as in "1..2.3", or one of more than nine digits is refused. This also keeps
    // each number within an unsigned long.
    if (end == at || end - at > 9)
      return {};
    numbers.push_back(std::stoul(std::wstring(text.substr(at, end - at))));
    const bool last = numbers.size() == 4;
    if (last ? end != text.size() && text[end] != L' ' : end == text.size() || text[end] != L'.')
      return {};
    // Skips the dot after the number.
    at = end + 1;
  }
  return numbers;
}

// Reads a whole stream as bytes from its start; a null stream gives empty text.
std::string stream_text(IStream* stream) {
  std::string text;
  if (!stream)
    return text;
  LARGE_INTEGER start{};
  // Seeking first means the body is read from the start, wherever the stream's position was left.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG read = 0;
  // Reading stops at the first failure or at a read of zero bytes, keeping what came before.
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
    text.append(buffer, read);
  return text;
}

// Fires one event of the web view made last with new arguments, and returns them.
template <typename Args, typename Event, typename... Made>
ComPtr<Args> fire(Event FakeWebView::*event, Made&&... made) {
  // The view is copied, so a handler that replaces the current view cannot free it during firing.
  const auto view = current_view();
  // The arguments are made even when there is no view, so the caller gets back their defaults,
  // such as cancel FALSE.
  auto args = make_com<Args>(std::forward<Made>(made)...);
  if (view)
    (view.get()->*event).fire(view.get(), args.get());
  return args;
}

}  // namespace

// --- the loader's functions ---------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version)
    return E_POINTER;
  *version = nullptr;
  // With no runtime the version stays null and the result is ERROR_FILE_NOT_FOUND as an HRESULT.
  if (runtime_missing())
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_string(runtime_version());
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  // A null version or result pointer fails with E_INVALIDARG before anything is parsed.
  if (!version1 || !version2 || !result)
    return E_INVALIDARG;
  // The versions compare number by number, as the vectors do element by element. For example,
  // "145.0.3800.47" against "145.0.3801.0" gives -1, and two equal texts give 0. A text without
  // four numbers fails the call with E_INVALIDARG and leaves the result untouched.
  const auto first = version_numbers(version1);
  const auto second = version_numbers(version2);
  if (first.empty() || second.empty())
    return E_INVALIDARG;
  *result = first < second ? -1 : first == second ? 0 : 1;
  return S_OK;
}

// The environment creation the glue calls first. It records the user data folder, the browser
// folder, the target version and the custom schemes in one log line. It then completes later, on
// the message loop, with a new FakeEnvironment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (!done)
    return E_POINTER;
  // The user data folder is always printed, as an empty value when null; the browser folder is
  // printed only when given.
  std::string line = "environment folder=" + text_of(user_data_folder);
  if (browser_folder)
    line += " browser=" + text_of(browser_folder);
  LPWSTR target = nullptr;
  // The target string belongs to this caller, so it is freed once it has been added to the line.
  if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target)) && target) {
    line += " target=" + text_of(target);
    CoTaskMemFree(target);
  }
  ComPtr<ICoreWebView2EnvironmentOptions> held(options);
  // Custom schemes are read only when the options answer for ICoreWebView2EnvironmentOptions4.
  if (const auto schemes = held.as<ICoreWebView2EnvironmentOptions4>()) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
      for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        BOOL secure = FALSE, authority = FALSE;
        UINT32 origins = 0;
        LPWSTR* allowed = nullptr;
        list[i]->get_SchemeName(&name);
        list[i]->get_TreatAsSecure(&secure);
        list[i]->get_HasAuthorityComponent(&authority);
        list[i]->GetAllowedOrigins(&origins, &allowed);
        // Each scheme adds " scheme=<name>", then ":secure" and ":authority" when set, and
        // ":origins=<count>", for example " scheme=app:secure:origins=1".
        line += " scheme=" + text_of(name) + (secure ? ":secure" : "") +
                (authority ? ":authority" : "") + ":origins=" + std::to_string(origins);
        // Every string, both arrays and each registration's reference were handed out to this
        // caller, so each is freed or released here.
        CoTaskMemFree(name);
        for (UINT32 o = 0; o < origins; ++o)
          CoTaskMemFree(allowed[o]);
        CoTaskMemFree(allowed);
        list[i]->Release();
      }
      CoTaskMemFree(list);
    }
  }
  log_line(line);
  // Completes on the message loop with a new environment. The capture keeps the handler alive
  // until then.
  post([done = ComPtr(done)] { done->Invoke(S_OK, make_com<FakeEnvironment>().get()); });
  return S_OK;
}

// --- the test's side ----------------------------------------------------------------------------

FAKE_WEBVIEW2_API const char* fake_log() {
  // Copies the log, so the pointer stays valid while later calls keep logging, until the next
  // fake_log.
  record().returned_log = record().log;
  return record().returned_log.c_str();
}

// Puts the record back to its defaults and drops the current view. The one-time link following,
// the token counters and the getters' returned copies are not reset.
FAKE_WEBVIEW2_API void fake_reset() {
  record().log.clear();
  record().scripts.clear();
  record().fail_next_controller = S_OK;
  record().hold_controllers = false;
  record().held_controllers.clear();
  record().user_initiated = FALSE;
  record().later_interfaces = true;
  current_view() = ComPtr<FakeWebView>();
}

FAKE_WEBVIEW2_API void fake_hold_controllers(int held) {
  // Nonzero holds later controller completions. Zero stops holding and posts the held ones in the
  // order their creations were called.
  record().hold_controllers = held != 0;
  if (held)
    return;
  // The list is emptied as it is taken, so releasing twice posts each completion only once.
  for (auto& complete : std::exchange(record().held_controllers, {}))
    post(std::move(complete));
}

FAKE_WEBVIEW2_API void fake_set_user_initiated(int user_initiated) {
  record().user_initiated = user_initiated != 0;
}

FAKE_WEBVIEW2_API void fake_offer_later_interfaces(int offered) {
  record().later_interfaces = offered != 0;
}

FAKE_WEBVIEW2_API void fake_fail_next_controller(long result) {
  // Takes effect on the next CreateCoreWebView2Controller call only; passing S_OK clears it.
  record().fail_next_controller = result;
}

FAKE_WEBVIEW2_API int fake_script_count() {
  return static_cast<int>(record().scripts.size());
}

FAKE_WEBVIEW2_API const char* fake_script(int index) {
  // An index out of range throws std::out_of_range from at. The copy keeps the pointer valid until
  // the next fake_script call.
  record().returned_script = record().scripts.at(static_cast<std::size_t>(index));
  return record().returned_script.c_str();
}

// Returns 1 when any handler cancelled, and logs "cancel" after all handlers have run.
FAKE_WEBVIEW2_API int fake_fire_navigation_starting(const char* uri, int redirected) {
  const auto args = fire<NavigationStartingArgs>(&FakeWebView::navigation_starting,
                                                 std::string(uri), redirected != 0);
  if (args->cancel)
    log_line("cancel");
  return args->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_frame_navigation_starting(const char* uri) {
  // Frame navigations are never redirected, and their cancel is returned without a log line.
  const auto args = fire<NavigationStartingArgs>(&FakeWebView::frame_navigation_starting,
                                                 std::string(uri), false);
  return args->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_launching_external_uri_scheme(const char* uri) {
  const auto args = fire<LaunchingExternalUriSchemeArgs>(
      &FakeWebView::launching_external_uri_scheme, std::string(uri));
  return args->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_permission_requested(int kind, const char* uri) {
  // Returns the state the handlers left, or the default state when no handler put one.
  const auto args = fire<PermissionRequestedArgs>(&FakeWebView::permission_requested,
                                                  static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind),
                                                  std::string(uri));
  return args->state;
}

FAKE_WEBVIEW2_API int fake_fire_screen_capture_starting() {
  // Only Cancel is returned; Handled is not reported.
  return fire<ScreenCaptureStartingArgs>(&FakeWebView::screen_capture_starting)->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_new_window(const char* uri) {
  const auto args = fire<NewWindowArgs>(&FakeWebView::new_window, std::string(uri));
  return args->handled;
}

FAKE_WEBVIEW2_API void fake_fire_web_message(const char* source, const char* json) {
  fire<WebMessageArgs>(&FakeWebView::web_message, std::string(source), std::string(json));
}

// Returns "<status> <reason>\n<headers>\n\n<body>" when a handler put a response, or an empty
// string otherwise. The text stays valid until the next call.
FAKE_WEBVIEW2_API const char* fake_fire_resource_request(const char* uri) {
  const auto args = fire<ResourceRequestedArgs>(&FakeWebView::resource_requested, std::string(uri));
  std::string& text = record().returned_response;
  text.clear();
  // The cast relies on the response having been made by this fake's CreateWebResourceResponse.
  if (auto* response = static_cast<ResourceResponse*>(args->response_.get())) {
    int status = 0;
    LPWSTR reason = nullptr;
    response->get_StatusCode(&status);
    response->get_ReasonPhrase(&reason);
    ComPtr<IStream> body;
    response->get_Content(body.put());
    // For example, status 200, reason OK, header text "Content-Type: text/html" and body "<p>"
    // give "200 OK\nContent-Type: text/html\n\n<p>".
    text = std::to_string(status) + " " + text_of(reason) + "\n" + response->headers + "\n\n" +
           stream_text(body.get());
    // The reason phrase came from out_string and is this caller's to free.
    CoTaskMemFree(reason);
  }
  return text.c_str();
}

FAKE_WEBVIEW2_API void fake_fire_window_close_requested() {
  const auto view = current_view();
  // The close event carries no arguments, so its handlers receive null.
  if (view)
    view->close_requested.fire(view.get(), static_cast<IUnknown*>(nullptr));
}

FAKE_WEBVIEW2_API int fake_fire_script_dialog(int kind) {
  const auto args = fire<ScriptDialogArgs>(&FakeWebView::script_dialog,
                                           static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(kind));
  // Returns 1 when any handler accepted the dialog.
  return args->accepted;
}

FAKE_WEBVIEW2_API void fake_fire_navigation_completed(int success) {
  // The test chooses success or failure; the frame version below does the same for frame
  // navigations.
  fire<NavigationCompletedArgs>(&FakeWebView::navigation_completed, success != 0);
}

FAKE_WEBVIEW2_API void fake_fire_frame_navigation_completed(int success) {
  fire<NavigationCompletedArgs>(&FakeWebView::frame_navigation_completed, success != 0);
}

FAKE_WEBVIEW2_API void fake_fire_process_failed(int kind) {
  // The kind is whatever integer the test passed, cast to the enumeration.
  fire<ProcessFailedArgs>(&FakeWebView::process_failed,
                          static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
}
