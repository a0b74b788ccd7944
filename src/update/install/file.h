#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/update/errors.h"
#include "src/update/install/kind.h"
#include "src/update/install/temp_dir.h"

namespace harrowick::update {

// The installer that an update starts, in the temporary folder made for it. Dropped, it takes
// the folder and everything in it along, unless the folder was kept for a started installer.
struct InstallerFile {
  InstallerKind kind = InstallerKind::Executable;
  // The installer's full path; for a Windows Installer package in double quotes.
  std::string path_to_start;
  TemporaryFolder folder;
};

// The path with one double-quote character before and after it.
std::string quote_msi_package_path(std::string_view path);

// Writes a package delivered as the installer itself to "{app_name}-{version}-installer" plus
// ".exe" or ".msi" in a new temporary folder. An executable installer may be run by the user.
std::expected<InstallerFile, UpdateError> write_installer_file(std::string_view app_name,
                                                               std::string_view version,
                                                               std::span<const std::uint8_t> bytes,
                                                               InstallerKind kind);

// Extracts an archive package into a new temporary folder and picks the first file of the
// folder's own entries, in the order the system lists them, whose extension is exactly "exe"
// or "msi".
std::expected<InstallerFile, UpdateError> extract_installer_from_archive(
    std::string_view app_name, std::string_view version, std::span<const std::uint8_t> bytes);

}  // namespace harrowick::update
