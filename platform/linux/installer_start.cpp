#include "platform/installer_start.h"

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/wincmdline/wincmdline.h"
#include "platform/spawn.h"

namespace harrowick::platform {
namespace {

// Installers are Windows programs; a stand-in started here gets its arguments as the Windows
// rules would split its command line.
std::vector<std::string> arguments_of(std::span<const std::string> parameters) {
  return split_windows_command_line(fmt::format("{}", fmt::join(parameters, " ")));
}

// The refusal under the Windows error code of the same failure, so that the update error line
// reads alike on every system: the system's message for `error`, then " (os error N)".
OsError refusal_as(int windows_code, int error) {
  return OsError::from_message(
      fmt::format("{} (os error {})", system_error_message(error), windows_code));
}

OsError refusal_for(std::optional<int> error) {
  switch (error.value_or(0)) {
    case ENOENT:
      return refusal_as(2, ENOENT);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return refusal_as(3, ENOENT);
    case EACCES:
    case EPERM:
    case EISDIR:
      return refusal_as(5, EACCES);
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return refusal_as(8, ENOMEM);
    case ENOEXEC:
    case ELIBBAD:
      return refusal_as(11, ENOEXEC);
    case ETXTBSY:
      return OsError::from_message("a sharing violation occurred");
    default:
      return OsError::from_message("no application is associated with the installer");
  }
}

}  // namespace

std::expected<void, OsError> start_installer(const std::string& program,
                                             std::span<const std::string> parameters) {
  if (program.empty())
    return std::unexpected(refusal_for(ENOENT));
  auto started = spawn_detached(program, arguments_of(parameters));
  if (!started)
    return std::unexpected(refusal_for(started.error().code()));
  return {};
}

// Linux has no package installer of its own: one named msiexec.exe on PATH (a Wine wrapper,
// say) serves.
std::expected<void, OsError> start_package_installer(std::span<const std::string> parameters) {
  return start_installer("msiexec.exe", parameters);
}

}  // namespace harrowick::platform
