#pragma once

// The installer start: the verified package written out or extracted, the before-exit hook,
// the installer started and the process ended.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "src/update/errors.h"
#include "src/update/install/command_line.h"

namespace harrowick::update {

// Runs just before the installer is started.
using BeforeExitHook = std::function<void()>;

// What one installer start reads, as views of what the caller holds; valid while it lives.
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

// Writes the verified package out, runs the before-exit hook and starts its installer. A
// successful start ends the process with exit code 0 and leaves the installer's temporary
// folder to it, so this returns only with the error that stopped it: InvalidPackageFormat,
// ArchiveInvalid, InstallerNotInArchive, IoFailure. Then the folder it made is gone again, and
// a refused start has run the refused-start hook after the before-exit hook. The package is
// only read, never copied.
UpdateError install_update(const InstallRequest& request, std::span<const std::uint8_t> package);

}  // namespace harrowick::update
