#pragma once

#include <string_view>

namespace harrowick::framework::gtk {

// Where the web-process extension sends a main-frame request that the navigation handler
// refused. Cancelling the request outright would make WebKit commit an empty document in
// place of the page; this address fails as a cancelled load instead, and the page stays.
inline constexpr std::string_view kRefusedNavigationPath = "/__harrowick_refused__";
inline constexpr std::string_view kRefusedNavigationAddress =
    "harrowick-app://localhost/__harrowick_refused__";

}  // namespace harrowick::framework::gtk
