#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "src/update/errors.h"
#include "src/update/feed/check.h"
#include "src/update/install/command_line.h"

namespace harrowick::update {

// What one installer start reads, as views of what the offered update and its updater hold;
// valid while they live.
struct InstallRequest {
  std::string_view app_name;
  // The offered release's version text.
  std::string_view version;
  InstallerOptions options;
  // Runs once the installer file exists, before the start is tried; may be null or empty.
  const BeforeExitHook* before_exit = nullptr;
  // Runs after the before-exit hook when the start is refused; may be null or empty.
  const BeforeExitHook* refused_start = nullptr;
};

// The installer start's view of an offered update: an absent "windows" setting counts as
// passive, without installer arguments.
InstallRequest install_request(const OfferedUpdate& update);

// Writes the verified package out, runs the before-exit hook and starts its installer. A
// successful start ends the process with exit code 0 and leaves the installer's temporary
// folder to it, so this returns only with the error that stopped it: InvalidPackageFormat,
// ArchiveInvalid, InstallerNotInArchive, IoFailure. Then the folder it made is gone again, and
// a refused start has run the refused-start hook after the before-exit hook.
UpdateError install_update(const OfferedUpdate& update, std::span<const std::uint8_t> package);

// The same for a request built by `install_request`. The package is only read, never copied.
UpdateError install_update(const InstallRequest& request, std::span<const std::uint8_t> package);

}  // namespace harrowick::update
