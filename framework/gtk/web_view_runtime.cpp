#include "framework/gtk/web_view_runtime.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/gtk/web_view.h"
#include "framework/gtk/web_view_assets.h"
#include "framework/internal_scheme.h"

namespace harrowick::framework::gtk {
namespace {

// The web-process extension lies in webext/ beside this module, where it is installed and in
// the build tree alike. Only a full path counts: a relative one would depend on the current
// folder.
std::optional<std::string> web_extension_dir() {
  Dl_info module{};
  if (!dladdr(reinterpret_cast<const void*>(&web_extension_dir), &module) || !module.dli_fname)
    return std::nullopt;
  const std::filesystem::path file(module.dli_fname);
  if (!file.is_absolute())
    return std::nullopt;
  const auto dir = file.parent_path() / "webext";
  std::error_code error;
  if (!std::filesystem::is_regular_file(dir / HARROWICK_WEBEXT_FILE, error))
    return std::nullopt;
  return dir.string();
}

// 16 bytes of the system's random source as hex text, for the navigation channel's secret
// token and its socket's name; nothing when the source fails.
std::optional<std::string> random_hex_key() {
  std::array<unsigned char, 16> bytes{};
  ssize_t got;
  do
    got = getrandom(bytes.data(), bytes.size(), 0);
  while (got < 0 && errno == EINTR);
  if (got != ssize_t(bytes.size()))
    return std::nullopt;
  std::string key;
  for (const unsigned char byte : bytes) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    key += digits.data();
  }
  return key;
}

}  // namespace

WebViewRuntime::~WebViewRuntime() {
  downloads_.reset();
  if (web_context_) {
    // WebKit may keep the context past the runtime: nothing may call back into it.
    g_signal_handlers_disconnect_by_data(web_context_, this);
    g_object_unref(web_context_);
  }
}

std::expected<WebKitWebContext*, std::string> WebViewRuntime::context() {
  if (web_context_)
    return web_context_;
  const auto extension_dir = web_extension_dir();
  if (!extension_dir)
    return std::unexpected("the web-process extension was not found");
  const auto token = random_hex_key();
  const auto socket_tag = random_hex_key();
  if (!token || !socket_tag)
    return std::unexpected("cannot open the navigation channel: no random source");
  std::string error;
  channel_ = NavigationChannel::start(
      [this](std::uint64_t page_id, std::string_view address) {
        return decide_navigation(page_id, address);
      },
      *token, *socket_tag, error);
  if (!channel_)
    return std::unexpected("cannot open the navigation channel: " + error);

  // The web view's cookies, storage and cache live in folders named after the identifier.
  char* data_dir = g_build_filename(g_get_user_data_dir(), identifier_.c_str(), nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier_.c_str(), nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  downloads_ = std::make_unique<PageDownloads>(
      web_context_, [this](WebKitDownload* download) { return download_starter(download); },
      [this](const std::string& line) { host_.report(line); });

  webkit_web_context_set_web_extensions_directory(web_context_, extension_dir->c_str());
  // Asked just before each web process starts.
  g_signal_connect(web_context_, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         context, static_cast<WebViewRuntime*>(data)->take_web_extension_data());
                   }),
                   this);

  const std::string scheme(kInternalScheme);
  if (assets_)
    register_asset_scheme(web_context_, scheme, *assets_);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return web_context_;
}

void WebViewRuntime::start_network_side(const std::string& host_name) {
  if (const auto made = context())
    webkit_web_context_prefetch_dns(*made, host_name.c_str());
}

void WebViewRuntime::remove_view(WebView& view) {
  std::erase(views_, &view);
}

GVariant* WebViewRuntime::take_web_extension_data() {
  auto first = std::exchange(first_decision_, std::nullopt);
  return g_variant_new("(sssb)", channel_->socket_name().c_str(), channel_->token().c_str(),
                       first ? first->first.c_str() : "", first && first->second);
}

bool WebViewRuntime::decide_navigation(std::uint64_t page_id, std::string_view address) {
  for (WebView* view : views_) {
    if (view->page_id() == page_id)
      return view->decide_navigation(address);
  }
  // A page this program did not make: nothing it asks for is let through.
  return false;
}

std::optional<DownloadStarter> WebViewRuntime::download_starter(WebKitDownload* download) {
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  for (WebView* view : views_) {
    if (web_view && view->web_view() == web_view)
      return view->download_starter(download);
  }
  return std::nullopt;
}

}  // namespace harrowick::framework::gtk
