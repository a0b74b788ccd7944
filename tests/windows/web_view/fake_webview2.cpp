// A stand-in for the WebView2 runtime, built as WebView2Loader.dll for the glue's tests: no
// real runtime can run under Wine. It implements the few interfaces and members the glue uses
// (the rest answer E_NOTIMPL), completes every asynchronous call through the thread's message
// queue as the runtime does, records each call, and fires the runtime's events for the test.

#define HARROWICK_FAKE_WEBVIEW2_BUILD
#include "tests/windows/web_view/fake_webview2.h"

#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/win32/web_view_com.h"
#include "platform/windows/wide_text.h"

using namespace harrowick::framework::win32;
using harrowick::platform::from_wide_lossy;
using harrowick::platform::to_wide;

namespace {

std::string text_of(LPCWSTR text) {
  return text ? from_wide_lossy(text) : std::string();
}

HRESULT out_string(LPWSTR* out, const std::string& text) {
  if (!out)
    return E_POINTER;
  *out = co_string(to_wide(text));
  return S_OK;
}

// --- the record -----------------------------------------------------------------------------

struct Record {
  std::string log;
  std::vector<std::string> scripts;
  HRESULT fail_next_controller = S_OK;
  std::string returned_log, returned_script, returned_response;
};
Record& record() {
  static Record instance;
  return instance;
}

void log_line(const std::string& line) {
  record().log += line + "\n";
  wchar_t file[MAX_PATH];
  if (GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_LOG", file, MAX_PATH) - 1 < MAX_PATH - 1) {
    if (FILE* out = _wfopen(file, L"ab")) {
      std::fputs((line + "\n").c_str(), out);
      std::fclose(out);
    }
  }
}

// Later, from the thread's message loop, as the runtime completes its asynchronous calls.
LRESULT CALLBACK run_posted(HWND window, UINT message, WPARAM, LPARAM data) {
  if (message != WM_APP)
    return DefWindowProcW(window, message, 0, data);
  auto* call = reinterpret_cast<std::function<void()>*>(data);
  (*call)();
  delete call;
  return 0;
}

void post(std::function<void()> call) {
  static HWND queue = [] {
    WNDCLASSW type{};
    type.lpfnWndProc = run_posted;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"HarrowickFakeWebView2";
    RegisterClassW(&type);
    return CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         type.hInstance, nullptr);
  }();
  PostMessageW(queue, WM_APP, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(call))));
}

// Event handlers by token, for one event.
template <typename Handler>
struct Handlers {
  std::map<INT64, ComPtr<Handler>> by_token;
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    static INT64 next = 1;
    if (!handler || !token)
      return E_POINTER;
    token->value = next++;
    by_token[token->value] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    by_token.erase(token.value);
    return S_OK;
  }
  template <typename Args>
  void fire(ICoreWebView2* sender, Args* args) {
    auto handlers = by_token;  // a handler may remove itself
    for (auto& [token, handler] : handlers)
      handler->Invoke(sender, args);
  }
};

// --- event arguments --------------------------------------------------------------------------

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool redirected)
      : uri_(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
  BOOL cancel = FALSE;

 private:
  std::string uri_;
  BOOL redirected_;
};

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
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
  BOOL handled = FALSE;

 private:
  std::string uri_;
};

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

class ResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return out_string(method, "GET");
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }

 private:
  std::string uri_;
};

class ResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  ResourceResponse(IStream* content, int status, std::string reason, std::string headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers(std::move(headers)) {}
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
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;

 public:
  std::string headers;
};

class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(std::string uri)
      : request_(make_com<ResourceRequest>(std::move(uri))) {}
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
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override {
    return E_NOTIMPL;
  }

  ComPtr<ICoreWebView2WebResourceResponse> response_;

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
};

// --- the web view -------------------------------------------------------------------------------

class FakeWebView final : public ComObject<ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_line("navigate " + text_of(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    std::string text = text_of(script);
    std::string head = text.substr(0, 40);
    for (char& c : head)
      if (c == '\n' || c == '\r')
        c = ' ';
    log_line("add_script " + head);
    record().scripts.push_back(std::move(text));
    const std::wstring id = std::to_wstring(record().scripts.size());
    post([done = ComPtr(done), id] { done->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    log_line("post_json " + text_of(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log_line("filter " + text_of(uri) + " " + std::to_string(int(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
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
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }

  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting,
      frame_navigation_starting;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested;
};

// The web view made last; the events are fired on it.
ComPtr<FakeWebView>& current_view() {
  static ComPtr<FakeWebView> view;
  return view;
}

class FakeController final : public ComObject<ICoreWebView2Controller> {
 public:
  explicit FakeController(ComPtr<FakeWebView> view) : view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log_line("visible " + std::to_string(visible));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    log_line("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
             std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log_line(reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "focus programmatic"
                                                                   : "focus other");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // The handlers stay registered, so that a test can see that a closed view ignores them.
    log_line("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = view_.get();
    (*view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }

 private:
  ComPtr<FakeWebView> view_;
};

class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    log_line("create_controller");
    const HRESULT failure = std::exchange(record().fail_next_controller, S_OK);
    post([done = ComPtr(done), failure] {
      if (FAILED(failure)) {
        done->Invoke(failure, nullptr);
        return;
      }
      current_view() = make_com<FakeWebView>();
      const auto controller = make_com<FakeController>(current_view());
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    auto made = make_com<ResourceResponse>(content, status, text_of(reason), text_of(headers));
    *response = made.get();
    (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

bool runtime_missing() {
  wchar_t value[8];
  return GetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME", value, 8) > 0;
}

std::string stream_text(IStream* stream) {
  std::string text;
  if (!stream)
    return text;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
    text.append(buffer, read);
  return text;
}

}  // namespace

// --- the loader's functions ---------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version)
    return E_POINTER;
  *version = nullptr;
  if (runtime_missing())
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_string(L"145.0.3800.47");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (!done)
    return E_POINTER;
  std::string line = "environment folder=" + text_of(user_data_folder);
  if (browser_folder)
    line += " browser=" + text_of(browser_folder);
  LPWSTR target = nullptr;
  if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target)) && target) {
    line += " target=" + text_of(target);
    CoTaskMemFree(target);
  }
  ComPtr<ICoreWebView2EnvironmentOptions> held(options);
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
        line += " scheme=" + text_of(name) + (secure ? ":secure" : "") +
                (authority ? ":authority" : "") + ":origins=" + std::to_string(origins);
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
  post([done = ComPtr(done)] { done->Invoke(S_OK, make_com<FakeEnvironment>().get()); });
  return S_OK;
}

// --- the test's side ----------------------------------------------------------------------------

FAKE_WEBVIEW2_API const char* fake_log() {
  record().returned_log = record().log;
  return record().returned_log.c_str();
}

FAKE_WEBVIEW2_API void fake_reset() {
  record().log.clear();
  record().scripts.clear();
  record().fail_next_controller = S_OK;
  current_view() = ComPtr<FakeWebView>();
}

FAKE_WEBVIEW2_API void fake_fail_next_controller(long result) {
  record().fail_next_controller = result;
}

FAKE_WEBVIEW2_API int fake_script_count() {
  return static_cast<int>(record().scripts.size());
}

FAKE_WEBVIEW2_API const char* fake_script(int index) {
  record().returned_script = record().scripts.at(static_cast<std::size_t>(index));
  return record().returned_script.c_str();
}

FAKE_WEBVIEW2_API int fake_fire_navigation_starting(const char* uri, int redirected) {
  const auto view = current_view();
  const auto args = make_com<NavigationStartingArgs>(uri, redirected != 0);
  if (view)
    view->navigation_starting.fire(view.get(), args.get());
  if (args->cancel)
    log_line("cancel");
  return args->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_frame_navigation_starting(const char* uri) {
  const auto view = current_view();
  const auto args = make_com<NavigationStartingArgs>(uri, false);
  if (view)
    view->frame_navigation_starting.fire(view.get(), args.get());
  return args->cancel;
}

FAKE_WEBVIEW2_API int fake_fire_new_window(const char* uri) {
  const auto view = current_view();
  const auto args = make_com<NewWindowArgs>(uri);
  if (view)
    view->new_window.fire(view.get(), args.get());
  return args->handled;
}

FAKE_WEBVIEW2_API void fake_fire_web_message(const char* source, const char* json) {
  const auto view = current_view();
  const auto args = make_com<WebMessageArgs>(source, json);
  if (view)
    view->web_message.fire(view.get(), args.get());
}

FAKE_WEBVIEW2_API const char* fake_fire_resource_request(const char* uri) {
  const auto view = current_view();
  const auto args = make_com<ResourceRequestedArgs>(uri);
  if (view)
    view->resource_requested.fire(view.get(), args.get());
  std::string& text = record().returned_response;
  text.clear();
  if (auto* response = static_cast<ResourceResponse*>(args->response_.get())) {
    int status = 0;
    LPWSTR reason = nullptr;
    response->get_StatusCode(&status);
    response->get_ReasonPhrase(&reason);
    ComPtr<IStream> body;
    response->get_Content(body.put());
    text = std::to_string(status) + " " + text_of(reason) + "\n" + response->headers + "\n\n" +
           stream_text(body.get());
    CoTaskMemFree(reason);
  }
  return text.c_str();
}

FAKE_WEBVIEW2_API void fake_fire_window_close_requested() {
  const auto view = current_view();
  if (view)
    view->close_requested.fire(view.get(), static_cast<IUnknown*>(nullptr));
}
