#pragma once

// What the internal scheme answers for a request, apart from the COM objects that carry it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace harrowick::framework::win32 {

struct AssetResponse {
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines, as CreateWebResourceResponse takes them
  std::vector<std::uint8_t> body;
};

// The answer to `uri` (an address of the internal scheme) from `assets`: the asset at its path
// ("/" is "/index.html") with its media type, or 404 when there is no such asset.
AssetResponse answer_asset_request(const EmbeddedAssets* assets, std::string_view uri);

}  // namespace harrowick::framework::win32
