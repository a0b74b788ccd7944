#pragma once

// The system's side of standard error, for platform/stderr.cpp and the allocation-failure stop:
// the bytes as they stand, with no lock and no allocation, so that it can be called where
// memory has run out.

#include <expected>
#include <string_view>

namespace harrowick::platform {

// Writes all of `bytes` to standard error. A process without a standard error loses them and
// this counts as success; any other failure is the system's error code.
std::expected<void, int> write_stderr_bytes(std::string_view bytes) noexcept;

}  // namespace harrowick::platform
