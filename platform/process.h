#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace harrowick::platform {

// Called first thing in main: records the canonical executable path, puts the null device on
// any standard stream the process was started without (so that a later file can never take
// over descriptor 2), and ignores SIGPIPE.
void record_process_start();

// The command line that main was given, as UTF-8 texts, the program first. Where the system
// hands main its arguments in another encoding, this reads them from the system instead.
std::vector<std::string> program_arguments(int argc, char** argv);

// The canonical path of the running executable as recorded at start, or a new error with
// the recorded error's code and text.
std::expected<std::filesystem::path, OsError> current_executable_path();

// Ends the process at once with `code`, running no destructors and no exit handlers.
[[noreturn]] void exit_process(int code);

// Ends the process with `code` from any thread, after the C++ run time's exit steps where they
// cannot meet the other threads' work: on Windows the functions registered with atexit and the
// destructors of static objects run and the C streams are flushed, then ExitProcess stops the
// other threads before any library's own clean-up. On Linux, where the libraries' clean-up
// (GTK's, WebKit's) would run beside the event loop still going on the main thread, the process
// ends at once, as exit_process.
[[noreturn]] void exit_process_after_run_time_steps(int code);

}  // namespace harrowick::platform
