#include "platform/windows/shell_execute_error.h"

#include <fmt/format.h>

namespace harrowick::platform {

OsError shell_execute_error(std::intptr_t result) {
  switch (result) {
    case 0:
      return OsError::from_message("the system is out of memory or resources");
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      return OsError::from_code(static_cast<int>(result));
    case 26:
      return OsError::from_message("a sharing violation occurred");
    case 27:
    case 31:
      return OsError::from_message("no application is associated with the installer");
    case 28:
    case 29:
    case 30:
      return OsError::from_message("the DDE transaction failed");
    case 32:
      return OsError::from_message("the specified DLL was not found");
    default:
      return OsError::from_message(fmt::format("ShellExecuteW failed with code {}", result));
  }
}

}  // namespace harrowick::platform
