#pragma once

// Windows speaks UTF-16; the rest of the program speaks UTF-8. A public header of the Windows
// platform: the Windows GUI backend (framework/win32/) converts its texts with it too.

#include <optional>
#include <string>
#include <string_view>

namespace harrowick::platform {

// UTF-8 to UTF-16; ill-formed input becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8, or nothing when the text holds a lone surrogate.
std::optional<std::string> from_wide(std::wstring_view text);

// UTF-16 to UTF-8 with each lone surrogate replaced by U+FFFD.
std::string from_wide_lossy(std::wstring_view text);

}  // namespace harrowick::platform
