#pragma once

// The system's side of standard error, for platform/stderr.cpp and the allocation-failure stop:
// the bytes as they stand, with no lock and no allocation, so that it can be called where
// memory has run out.

#include <expected>
#include <string_view>

namespace harrowick::platform {

// Writes all of `bytes`, UTF-8 text, to standard error: where that is a Windows console, as the
// UTF-16 text the console shows; elsewhere as the bytes themselves. A process without a standard
// error loses them and this counts as success; any other failure is the system's error code.
std::expected<void, int> write_stderr_bytes(std::string_view bytes) noexcept;

// Where nobody reads standard error (a Windows program started from the desktop has none), shows
// the text of a fatal stop to the user and returns once they have closed it; elsewhere does
// nothing.
void show_unread_stop(std::string_view text) noexcept;

}  // namespace harrowick::platform
