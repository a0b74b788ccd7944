#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace harrowick::platform {

// Opens `program` with `parameters` the way the Windows shell's "open" verb does (no owner
// window, no working directory, shown normally). `parameters` is one command-line text, split
// into arguments by the Windows rules. The result follows the shell's contract: above 32 the
// program has started (it is never waited for); 32 or below is the shell's error value, among
// them 0 (out of memory), 2 (file not found), 3 (path not found), 5 (access denied),
// 8 (out of memory), 11 (bad format), 26 (sharing violation), 31 (no association).
std::intptr_t shell_open(const std::string& program, const std::string& parameters);

// The operating-system error for a Windows error code that `shell_open` returns as its result
// (2, 3, 5, 8 or 11): the system's message for it, then " (os error N)".
OsError shell_open_os_error(int code);

}  // namespace harrowick::platform
