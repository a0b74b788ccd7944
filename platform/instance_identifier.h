#pragma once

// The application identifier that names a single instance, checked alike on every system
// before it becomes part of a file, socket or mutex name.

#include <expected>
#include <string_view>

#include "platform/os_error.h"

namespace harrowick::platform {

// Letters, digits, ".", "-" and "_", at most 64, not starting with "."; else the error that
// claim_instance returns.
std::expected<void, OsError> check_instance_identifier(std::string_view identifier);

}  // namespace harrowick::platform
