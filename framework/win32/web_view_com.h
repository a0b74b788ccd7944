#pragma once

// Just enough COM to speak to WebView2 without WRL (which mingw-w64 lacks): an owning interface
// pointer, a reference-counted object base, and callback objects built from a C++ callable.
// The glue and its test runtime share them.

#include <objbase.h>
#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <concepts>
#include <string>
#include <tuple>
#include <utility>

#include "platform/windows/wide_text.h"

namespace harrowick::framework::win32 {

// The SDK's interfaces carry no uuid attribute under mingw-w64, so __uuidof cannot find their
// ids; each interface that is asked for by type is listed here with its IID_ constant.
template <typename Interface>
const IID& iid_of();
#define HARROWICK_COM_IID(Interface)      \
  template <>                             \
  inline const IID& iid_of<Interface>() { \
    return IID_##Interface;               \
  }
HARROWICK_COM_IID(IUnknown)
HARROWICK_COM_IID(ICoreWebView2)
HARROWICK_COM_IID(ICoreWebView2_18)
HARROWICK_COM_IID(ICoreWebView2_27)
HARROWICK_COM_IID(ICoreWebView2Controller)
HARROWICK_COM_IID(ICoreWebView2Settings)
HARROWICK_COM_IID(ICoreWebView2Environment)
HARROWICK_COM_IID(ICoreWebView2EnvironmentOptions)
HARROWICK_COM_IID(ICoreWebView2EnvironmentOptions4)
HARROWICK_COM_IID(ICoreWebView2CustomSchemeRegistration)
HARROWICK_COM_IID(ICoreWebView2NavigationStartingEventArgs)
HARROWICK_COM_IID(ICoreWebView2NewWindowRequestedEventArgs)
HARROWICK_COM_IID(ICoreWebView2WebMessageReceivedEventArgs)
HARROWICK_COM_IID(ICoreWebView2WebResourceRequestedEventArgs)
HARROWICK_COM_IID(ICoreWebView2WebResourceRequest)
HARROWICK_COM_IID(ICoreWebView2WebResourceResponse)
HARROWICK_COM_IID(ICoreWebView2ScriptDialogOpeningEventArgs)
HARROWICK_COM_IID(ICoreWebView2NavigationCompletedEventArgs)
HARROWICK_COM_IID(ICoreWebView2ProcessFailedEventArgs)
HARROWICK_COM_IID(ICoreWebView2LaunchingExternalUriSchemeEventArgs)
HARROWICK_COM_IID(ICoreWebView2PermissionRequestedEventArgs)
HARROWICK_COM_IID(ICoreWebView2ScreenCaptureStartingEventArgs)
HARROWICK_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
HARROWICK_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
HARROWICK_COM_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
HARROWICK_COM_IID(ICoreWebView2NavigationStartingEventHandler)
HARROWICK_COM_IID(ICoreWebView2NewWindowRequestedEventHandler)
HARROWICK_COM_IID(ICoreWebView2WebMessageReceivedEventHandler)
HARROWICK_COM_IID(ICoreWebView2WebResourceRequestedEventHandler)
HARROWICK_COM_IID(ICoreWebView2WindowCloseRequestedEventHandler)
HARROWICK_COM_IID(ICoreWebView2ScriptDialogOpeningEventHandler)
HARROWICK_COM_IID(ICoreWebView2NavigationCompletedEventHandler)
HARROWICK_COM_IID(ICoreWebView2ProcessFailedEventHandler)
HARROWICK_COM_IID(ICoreWebView2LaunchingExternalUriSchemeEventHandler)
HARROWICK_COM_IID(ICoreWebView2PermissionRequestedEventHandler)
HARROWICK_COM_IID(ICoreWebView2ScreenCaptureStartingEventHandler)
#undef HARROWICK_COM_IID

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* raw) : raw_(raw) {  // takes a new reference
    if (raw_)
      raw_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.raw_) {}
  template <typename U>
  requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
      : ComPtr(static_cast<T*>(other.get())) {}
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() {
    if (raw_)
      raw_->Release();
  }

  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For an out parameter: drops what is held and returns the slot to fill.
  T** put() {
    *this = ComPtr();
    return &raw_;
  }
  // The same object through another of its interfaces, or null.
  template <typename U>
  ComPtr<U> as() const {
    ComPtr<U> other;
    if (raw_)
      raw_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* raw_ = nullptr;
};

// IUnknown for an object that implements `Interfaces` (each deriving from IUnknown directly);
// it deletes itself with its last reference.
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown)
      *object = static_cast<IUnknown*>(
          static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
    ((*object == nullptr && iid == iid_of<Interfaces>()
          ? (*object = static_cast<Interfaces*>(this), void())
          : void()),
     ...);
    if (!*object)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Makes a COM object; the caller holds its one reference.
template <typename Object, typename... Args>
ComPtr<Object> make_com(Args&&... args) {
  ComPtr<Object> made;
  *made.put() = new Object(std::forward<Args>(args)...);
  return made;
}

namespace detail {
template <typename Method>
struct InvokeOf;
template <typename Class, typename... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> {
  template <typename Interface, typename Function>
  class Handler final : public ComObject<Interface> {
   public:
    explicit Handler(Function function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    Function function_;
  };
};
}  // namespace detail

// A handler object (a completed handler or an event handler of the SDK) whose Invoke calls
// `function` with Invoke's own arguments.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(Function function) {
  using Handler =
      typename detail::InvokeOf<decltype(&Interface::Invoke)>::template Handler<Interface,
                                                                                Function>;
  ComPtr<Interface> handler;
  *handler.put() = new Handler(std::move(function));
  return handler;
}

// Takes a string that the callee allocated with CoTaskMemAlloc, as UTF-8; frees it.
inline std::string take_co_string(LPWSTR text) {
  if (!text)
    return {};
  std::string utf8 = platform::from_wide_lossy(text);
  CoTaskMemFree(text);
  return utf8;
}

// A copy of `text` allocated with CoTaskMemAlloc, for a string out parameter.
inline LPWSTR co_string(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) {
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
  }
  return copy;
}

}  // namespace harrowick::framework::win32
