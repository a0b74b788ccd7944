#pragma once

#include <expected>
#include <string_view>

#include "platform/os_error.h"

namespace harrowick::platform {

// Writes `line` and one "\n" to standard error as one piece, under a process-wide lock so that
// lines of different threads never interleave. A process without a standard error loses the
// line silently and this counts as success; any other failure of the write is returned.
std::expected<void, OsError> write_stderr_line(std::string_view line);

// A fatal stop: writes `message` (and ": " and `cause` when given) as one line, shows it in a
// message box where nobody reads standard error (a Windows program started from the desktop),
// then ends the process with exit code 101 without running destructors.
[[noreturn]] void fatal_stop(std::string_view message);
[[noreturn]] void fatal_stop(std::string_view message, std::string_view cause);

inline constexpr int kFatalExitCode = 101;

}  // namespace harrowick::platform
