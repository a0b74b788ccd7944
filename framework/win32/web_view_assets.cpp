/*
 * Turns an address of the internal scheme into a response. The path after the authority, with its
 * query and fragment cut off, picks an embedded asset, which is served with its media type, or the
 * answer is a 404.
 */
#include "framework/win32/web_view_assets.h"

#include "framework/asset_type.h"

namespace harrowick::framework::win32 {
namespace {

// The path of an absolute address with an authority, without its query and fragment.
std::string_view path_of(std::string_view uri) {
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos)
    uri.remove_prefix(scheme_end + 3);
  const auto authority_end = uri.find_first_of("/?#");
  if (authority_end == std::string_view::npos)
    return {};
  uri.remove_prefix(authority_end);
  return uri.substr(0, uri.find_first_of("?#"));
}

}  // namespace

AssetResponse answer_asset_request(const EmbeddedAssets* assets, std::string_view uri) {
  std::string path(path_of(uri));
  if (path.empty() || path == "/")
    path = "/index.html";
  auto bytes = assets ? assets->asset_get(path) : std::nullopt;
  // With null `assets` the answer is also a 404, with no headers and an empty body.
  if (!bytes)
    return {404, "Not Found", "", {}};
  return {200, "OK", std::string("Content-Type: ") + asset_media_type(path), std::move(*bytes)};
}

}  // namespace harrowick::framework::win32
