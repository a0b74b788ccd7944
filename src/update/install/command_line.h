#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/update/install/kind.h"
#include "src/update/settings.h"

namespace harrowick::update {

// What the installer is told besides its own path. Views of what the settings and the
// updater hold, valid while they live.
struct InstallerOptions {
  InstallMode install_mode = InstallMode::Passive;
  // Appended unchanged.
  std::span<const std::string> installer_args;
  // The process's arguments, the program first; all but the first are handed over when
  // `pass_launch_args` is on.
  std::span<const std::string> launch_args;
  bool pass_launch_args = true;
};

// One launch argument as one command-line entry for an executable installer, so that the
// Windows command-line rules give it back unchanged. Works on the argument's units as received.
std::string quote_installer_arg(std::string_view arg);

// One launch argument as text inside the LAUNCHAPPARGS property of msiexec, where a double
// quote is written as two. An argument that is not valid UTF-8 is decoded lossily first.
std::string quote_msi_launch_arg(std::string_view arg);

// The parameters, entry by entry, of the installer at `path_to_start` (for a Windows Installer
// package: the quoted package path, which the package installer is told).
std::vector<std::string> installer_parameters(InstallerKind kind, std::string_view path_to_start,
                                              const InstallerOptions& options);

}  // namespace harrowick::update
