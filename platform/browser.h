#pragma once

#include <expected>
#include <string_view>

#include "platform/os_error.h"

namespace harrowick::platform {

// Starts the user's system browser (the desktop's opener) with `address` as its single
// argument. No shell takes part, the standard streams are the null device, and the call does
// not wait for the browser. The error is that of starting it.
std::expected<void, OsError> open_in_system_browser(std::string_view address);

}  // namespace harrowick::platform
