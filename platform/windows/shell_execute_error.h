#pragma once

#include <cstdint>

#include "platform/os_error.h"

namespace harrowick::platform {

// The error for a start that ShellExecuteW refused, from its result (32 or below): its
// documented results as texts, and those that are Windows error codes (2, 3, 5, 8, 11) as that
// error.
OsError shell_execute_error(std::intptr_t result);

}  // namespace harrowick::platform
