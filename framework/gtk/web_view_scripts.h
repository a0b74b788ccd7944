#pragma once

// The bridge's native half inside the page, as WebKitGTK runs it.
//
// WebKitGTK has isolated script worlds: the page half of the bridge (page_scripts.h) runs in
// the page's own world, and `bridge_isolated_script` in a world of its own that the page
// cannot reach or alter. It adds the document's real address to each request and passes it to
// the script-message handler kBridgeMessageHandler, which only that world has.

#include <string>
#include <string_view>

namespace harrowick::framework::gtk {

inline constexpr std::string_view kBridgeWorldName = "harrowick-bridge";
inline constexpr std::string_view kBridgeMessageHandler = "harrowickIpc";

// The isolated-world half of the bridge, for the main frame at document start.
std::string bridge_isolated_script();

}  // namespace harrowick::framework::gtk
