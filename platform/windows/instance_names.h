#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace harrowick::platform {

// The names both starts derive from the identifier. The user's SID makes them per user; the
// "Local" namespace of the mutex and the desktop of the message window make them per session.
struct InstanceNames {
  std::wstring mutex;
  std::wstring window_class;
};

std::expected<InstanceNames, OsError> instance_names(std::string_view identifier);

}  // namespace harrowick::platform
