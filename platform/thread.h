#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/os_error.h"

namespace harrowick::platform {

// Runs `body` on a new thread named `name` with a stack of `stack_bytes` and waits for it.
// The error is that of creating or joining the thread.
std::expected<void, OsError> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                           std::function<void()> body);

}  // namespace harrowick::platform
