#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace harrowick::platform {

// Called first thing in main: records the arguments and the canonical executable path,
// puts the null device on any standard stream the process was started without (so that a
// later file can never take over descriptor 2), and ignores SIGPIPE.
void record_process_start(int argc, char** argv);

// The arguments recorded at start, the program first.
const std::vector<std::string>& command_line_args();

// The canonical path of the running executable as recorded at start, or a new error with
// the recorded error's code and text.
std::expected<std::filesystem::path, OsError> current_executable_path();

// Ends the process at once with `code`, running no destructors and no exit handlers.
[[noreturn]] void exit_process(int code);

}  // namespace harrowick::platform
