#pragma once

// The executable's path as record_process_start (in the OS folders) found it, kept for
// current_executable_path (platform/process.cpp).

#include <filesystem>
#include <variant>

#include "platform/os_error.h"

namespace harrowick::platform {

void record_executable_path(std::variant<std::filesystem::path, OsError> executable);

}  // namespace harrowick::platform
