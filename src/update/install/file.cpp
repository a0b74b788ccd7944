#include "src/update/install/file.h"

#include <fmt/format.h>

#include "platform/path_text.h"
#include "platform/temp_dir.h"
#include "platform/zip_archive.h"
#include "src/update/http/limits.h"
#include "src/update/install/temp_dir.h"

namespace harrowick::update {
namespace {

// Most bytes an archive package may write to disk when it is extracted, its entries together.
// An installer compresses poorly, so a real archive expands to little more than its package;
// this is four packages at the ceiling.
constexpr std::uint64_t kExtractionCeiling = 4 * kPackageCeiling;

}  // namespace

std::string quote_msi_package_path(std::string_view path) {
  std::string quoted = "\"";
  quoted.append(path);
  quoted += '"';
  return quoted;
}

std::expected<InstallerFile, UpdateError> write_installer_file(std::string_view app_name,
                                                               std::string_view version,
                                                               std::span<const std::uint8_t> bytes,
                                                               InstallerKind kind) {
  auto folder = make_update_temp_dir(app_name, version);
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  const bool executable = kind == InstallerKind::Executable;
  const std::filesystem::path path =
      folder->path() / platform::path_from_utf8(fmt::format("{}-{}-installer{}", app_name, version,
                                                            executable ? ".exe" : ".msi"));
  if (auto written = platform::write_new_file(path, bytes, executable); !written)
    return std::unexpected(UpdateError::io_failure(os_error_at_path(written.error(), path)));
  return InstallerFile{
      .kind = kind,
      .path_to_start = executable ? platform::path_to_utf8(path)
                                  : quote_msi_package_path(platform::path_to_utf8(path)),
      .folder = std::move(*folder),
  };
}

std::expected<InstallerFile, UpdateError> extract_installer_from_archive(
    std::string_view app_name, std::string_view version, std::span<const std::uint8_t> bytes) {
  auto folder = make_update_temp_dir(app_name, version);
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  if (auto extracted = platform::extract_zip_archive(bytes, folder->path(), kExtractionCeiling);
      !extracted)
    return std::unexpected(UpdateError::archive_invalid(ArchiveFailure{extracted.error()}));
  auto entries = platform::list_directory(folder->path());
  if (!entries)
    return std::unexpected(UpdateError::io_failure(std::move(entries.error())));
  for (const auto& entry : *entries) {
    // Only files count: a folder named "x.exe" cannot be started.
    const auto dot = entry.name.rfind('.');
    if (!entry.is_regular_file || dot == std::string::npos)
      continue;
    const std::string_view extension = std::string_view(entry.name).substr(dot + 1);
    const std::string path =
        platform::path_to_utf8(folder->path() / platform::path_from_utf8(entry.name));
    if (extension == "exe")
      return InstallerFile{
          .kind = InstallerKind::Executable, .path_to_start = path, .folder = std::move(*folder)};
    if (extension == "msi") {
      return InstallerFile{.kind = InstallerKind::WindowsInstallerPackage,
                           .path_to_start = quote_msi_package_path(path),
                           .folder = std::move(*folder)};
    }
  }
  return std::unexpected(UpdateError::installer_not_in_archive());
}

}  // namespace harrowick::update
