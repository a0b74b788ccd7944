#pragma once

#include <cstdint>

#include "platform/os_error.h"

namespace harrowick::update {

// The error for a refused installer start, from the shell's result (32 or below).
platform::OsError installer_start_error(std::intptr_t result);

}  // namespace harrowick::update
