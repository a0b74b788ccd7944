#pragma once

// The system's side of platform/os_error.cpp.

#include <string>

namespace harrowick::platform {

// The calling thread's last error code (errno, or GetLastError on Windows).
int last_error_code();

// The system's message for `code` as the system gives it, trailing white space and all.
std::string raw_system_message(int code);

}  // namespace harrowick::platform
