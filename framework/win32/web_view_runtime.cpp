#include "framework/win32/web_view_runtime.h"

#include <shlobj.h>

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "framework/internal_scheme.h"
#include "platform/os_error.h"

namespace harrowick::framework::win32 {
namespace {

constexpr std::wstring_view kLoaderFile = L"WebView2Loader.dll";

using BrowserVersionFunction = HRESULT STDAPICALLTYPE(PCWSTR browser_folder, LPWSTR* version);
// Sets `result` to -1, 0 or 1 as `version1` is older than, the same as or newer than `version2`;
// a channel name after the numbers ("120.0.2210.91 beta") is ignored.
using CompareVersionsFunction = HRESULT STDAPICALLTYPE(PCWSTR version1, PCWSTR version2,
                                                       int* result);

std::wstring required_version_wide() {
  return std::wstring(kRequiredRuntimeVersion.begin(), kRequiredRuntimeVersion.end());
}

std::wstring internal_scheme_wide() {
  return std::wstring(kInternalScheme.begin(), kInternalScheme.end());
}

HRESULT put_co_string(LPWSTR* out, std::wstring_view text) {
  if (!out)
    return E_POINTER;
  *out = co_string(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The internal scheme: secure, with an authority ("localhost"), and no other origin allowed to
// request it, so that only its own pages reach the embedded assets.
class InternalSchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return put_co_string(name, internal_scheme_wide());
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    return secure ? (*secure = TRUE, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins)
      return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    return has ? (*has = TRUE, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_ACCESSDENIED; }
};

// The environment's options: the target runtime version and the internal scheme; every other
// option keeps the runtime's default. Fixed once made: the setters refuse.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  EnvironmentOptions() : scheme_(make_com<InternalSchemeRegistration>()) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return null_string(value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override {
    return E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return null_string(value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return put_co_string(value, required_version_wide());
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return allow ? (*allow = FALSE, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations)
      return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list)
      return E_OUTOFMEMORY;
    list[0] = scheme_.get();
    list[0]->AddRef();
    *count = 1;
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_ACCESSDENIED;
  }

 private:
  static HRESULT null_string(LPWSTR* value) { return value ? (*value = nullptr, S_OK) : E_POINTER; }

  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

// The running program's file. Asked of the system here: this code lives in a module of its own,
// which does not share the program's record of its start.
std::expected<std::filesystem::path, std::string> running_program() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0)
      return std::unexpected(platform::OsError::last().text());
    if (length < buffer.size()) {  // a truncated name fills the buffer exactly
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768)
      return std::unexpected(platform::OsError::from_code(ERROR_INSUFFICIENT_BUFFER).text());
    buffer.resize(buffer.size() * 2);
  }
}

// The web view's profile folder: the identifier's folder in the user's LocalAppData.
std::expected<std::wstring, std::string> user_data_folder(const std::string& identifier) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  if (FAILED(found)) {
    CoTaskMemFree(local);
    return std::unexpected(com_failure("cannot find the local application-data folder", found));
  }
  std::filesystem::path folder(local);
  CoTaskMemFree(local);
  return (folder / platform::to_wide(identifier)).wstring();
}

}  // namespace

std::string com_failure(std::string_view what, HRESULT result) {
  return fmt::format("{}: {} (0x{:08X})", what,
                     platform::system_error_message(static_cast<int>(result)),
                     static_cast<unsigned long>(result));
}

// WebView2 runs in a single-threaded apartment on the loop thread. When the thread is already in
// one (the window's own OleInitialize), this only counts another use of it.
LoadedWebViewRuntime::Apartment::Apartment()
    : entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

LoadedWebViewRuntime::Apartment::~Apartment() {
  if (entered)
    CoUninitialize();
}

struct LoadedWebViewRuntime::Environment {
  CreateEnvironmentFunction* create = nullptr;
  std::expected<std::wstring, std::string> user_data_folder;
  ComPtr<ICoreWebView2Environment> made;
  bool making = false;
  std::vector<EnvironmentReady> waiting;

  void finish(ICoreWebView2Environment* environment, const std::string& error) {
    making = false;
    made = environment;
    // A callback may ask again (and start a new attempt): it must find the list empty.
    auto ready = std::move(waiting);
    waiting.clear();
    for (auto& callback : ready)
      callback(environment, error);
  }
};

LoadedWebViewRuntime::LoadedWebViewRuntime(
    CreateEnvironmentFunction* create, std::expected<std::wstring, std::string> user_data_folder,
    const EmbeddedAssets* assets)
    : environment_(std::make_shared<Environment>()), assets_(assets) {
  environment_->create = create;
  environment_->user_data_folder = std::move(user_data_folder);
}

void LoadedWebViewRuntime::with_environment(EnvironmentReady ready) {
  if (!environment_->user_data_folder) {
    ready(nullptr, environment_->user_data_folder.error());
    return;
  }
  if (environment_->made) {
    ready(environment_->made.get(), {});
    return;
  }
  environment_->waiting.push_back(std::move(ready));
  if (environment_->making)
    return;
  environment_->making = true;
  std::weak_ptr<Environment> weak = environment_;
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [weak](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        const auto shared = weak.lock();
        if (!shared)
          return S_OK;
        if (FAILED(result) || !environment)
          shared->finish(nullptr, com_failure("cannot make the WebView2 environment",
                                              FAILED(result) ? result : E_POINTER));
        else
          shared->finish(environment, {});
        return S_OK;
      });
  const auto options = make_com<EnvironmentOptions>();
  const HRESULT started = environment_->create(
      nullptr, environment_->user_data_folder->c_str(),
      static_cast<ICoreWebView2EnvironmentOptions*>(options.get()), completed.get());
  if (FAILED(started) && environment_->making)
    environment_->finish(nullptr, com_failure("cannot make the WebView2 environment", started));
}

std::expected<std::unique_ptr<WebViewRuntime>, WebViewRuntimeError> load_web_view_runtime(
    const GuiBackendSetup& setup, GuiHost&) {
  const auto loader_missing = [](std::string text) {
    return std::unexpected(
        WebViewRuntimeError{WebViewRuntimeProblem::LoaderMissing, std::move(text), {}});
  };
  const auto program = running_program();
  if (!program)
    return loader_missing("cannot find the program's folder: " + program.error());
  const auto loader_path = program->parent_path() / kLoaderFile;
  // Only the program's own copy: a loader found along the search path could be anyone's. The
  // library stays loaded for the life of the process, since the runtime's objects come from it.
  HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader)
    return loader_missing("cannot load " + platform::from_wide_lossy(loader_path.wstring()) + ": " +
                          platform::OsError::last().text());
  auto* create = reinterpret_cast<CreateEnvironmentFunction*>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto* browser_version = reinterpret_cast<BrowserVersionFunction*>(reinterpret_cast<void*>(
      GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  auto* compare_versions = reinterpret_cast<CompareVersionsFunction*>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CompareBrowserVersions")));
  if (!create || !browser_version || !compare_versions) {
    FreeLibrary(loader);
    return loader_missing(platform::from_wide_lossy(loader_path.wstring()) +
                          " lacks the functions of the WebView2 loader");
  }

  // Any installed runtime, whatever its version: an older one is then told apart from none.
  LPWSTR version = nullptr;
  const HRESULT asked = browser_version(nullptr, &version);
  const std::string installed = take_co_string(version);
  if (FAILED(asked) || installed.empty())
    return std::unexpected(
        WebViewRuntimeError{WebViewRuntimeProblem::RuntimeMissing,
                            FAILED(asked) ? com_failure("no WebView2 runtime is installed", asked)
                                          : std::string("no WebView2 runtime is installed"),
                            {}});
  // The environment is made only with a runtime at least as new as the required one. A version
  // the loader cannot read is left for the environment to judge.
  int order = 0;
  if (SUCCEEDED(compare_versions(platform::to_wide(installed).c_str(),
                                 required_version_wide().c_str(), &order)) &&
      order < 0)
    return std::unexpected(WebViewRuntimeError{
        WebViewRuntimeProblem::RuntimeTooOld,
        fmt::format("the WebView2 runtime is too old: version {} is installed, {} or later is "
                    "needed",
                    installed, kRequiredRuntimeVersion),
        installed});

  // Without its folder the runtime is still there; each web view then fails with the reason.
  return std::make_unique<LoadedWebViewRuntime>(create, user_data_folder(setup.identifier),
                                                setup.assets);
}

}  // namespace harrowick::framework::win32
