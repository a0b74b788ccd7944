#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "framework/context.h"

namespace harrowick::framework::gtk {

// Serves the embedded assets at `scheme`://localhost/<path>; "/" is "/index.html".
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const EmbeddedAssets& assets);

}  // namespace harrowick::framework::gtk
