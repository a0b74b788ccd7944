#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace harrowick::platform {

// The security identifier of the user the process runs as, in its text form ("S-1-5-21-..."),
// or nothing when the process token cannot be read.
std::optional<std::wstring> current_user_sid();

// The same for the user of `token` (opened with TOKEN_QUERY).
std::optional<std::wstring> token_user_sid(HANDLE token);

// The integrity level of `token` (opened with TOKEN_QUERY): the last part of its mandatory
// label, 0x2000 for medium.
std::optional<DWORD> token_integrity_level(HANDLE token);

}  // namespace harrowick::platform
