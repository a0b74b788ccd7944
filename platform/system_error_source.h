#pragma once

// The system's side of platform/os_error.cpp.

#include <expected>
#include <string>

namespace harrowick::platform {

// The calling thread's last error code (errno, or GetLastError on Windows).
int last_error_code();

// The system's message for `code` as the system gives it, trailing white space and all; or,
// when the system has no message for it, the whole text that stands for the error instead.
std::expected<std::string, std::string> raw_system_message(int code);

// The text of an error with `code` whose message is `message`, as raw_system_message gives it:
// the message without its trailing white space and " (os error N)", or the text in its place.
std::string os_error_text(int code, std::expected<std::string, std::string> message);

}  // namespace harrowick::platform
