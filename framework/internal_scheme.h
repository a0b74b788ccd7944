#pragma once

#include <string_view>

namespace harrowick::framework {

// The scheme of the framework's internal page address, where the embedded assets are served
// (for example "harrowick-app://localhost/index.html"). One name for the backend that
// registers the scheme and for the navigation policy that lets it into the window.
inline constexpr std::string_view kInternalScheme = "harrowick-app";

// The framework's internal page address (scheme kInternalScheme), where the embedded start page
// is; pages there are of local origin.
inline constexpr std::string_view kInternalPageAddress = "harrowick-app://localhost/";

}  // namespace harrowick::framework
