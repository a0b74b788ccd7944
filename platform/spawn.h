#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace harrowick::platform {

// Starts `program` (looked up on PATH when it has no "/") with exactly `args` after it, no
// shell involved, standard streams on the null device, in a session of its own. Returns once
// the program has been executed; it is never waited for and leaves no zombie behind.
std::expected<void, OsError> spawn_detached(const std::string& program,
                                            const std::vector<std::string>& args);

}  // namespace harrowick::platform
