#include "framework/gtk/web_view_assets.h"

#include <string_view>

#include "framework/asset_type.h"
#include "framework/gtk/refused_navigation.h"

namespace harrowick::framework::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const EmbeddedAssets*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == kRefusedNavigationPath) {
    GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (path.empty() || path == "/")
    path = "/index.html";
  auto bytes = assets.asset_get(path);
  if (!bytes) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset %s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(bytes->size());
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  webkit_uri_scheme_request_finish(request, stream, size, asset_media_type(path));
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const EmbeddedAssets& assets) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<EmbeddedAssets*>(&assets), nullptr);
}

}  // namespace harrowick::framework::gtk
