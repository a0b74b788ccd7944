#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace harrowick::platform {

// Starts an update's installer and returns once the system reports it started; the installer
// is never waited for. Installers read their parameters as one Windows command line: each of
// `parameters` is an entry already written in that form (quoted as it needs, possibly several
// arguments), and the entries are joined with one blank. The error is what the update error
// line prints for the refused start.

// The installer program at `program`.
std::expected<void, OsError> start_installer(const std::string& program,
                                             std::span<const std::string> parameters);

// The system's installer of Windows Installer packages (msiexec.exe), the package named among
// `parameters`.
std::expected<void, OsError> start_package_installer(std::span<const std::string> parameters);

}  // namespace harrowick::platform
