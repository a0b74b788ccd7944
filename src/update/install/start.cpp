#include "src/update/install/start.h"

#include "platform/installer_start.h"
#include "platform/process.h"
#include "src/update/install/file.h"

namespace harrowick::update {
namespace {

std::expected<void, platform::OsError> start(const InstallerFile& installer,
                                             std::span<const std::string> parameters) {
  if (installer.kind == InstallerKind::Executable)
    return platform::start_installer(installer.path_to_start, parameters);
  return platform::start_package_installer(parameters);
}

}  // namespace

UpdateError install_update(const InstallRequest& request, std::span<const std::uint8_t> package) {
  const auto format = detect_package_format(package);
  if (!format)
    return UpdateError::invalid_package_format();

  auto installer = [&]() -> std::expected<InstallerFile, UpdateError> {
    switch (*format) {
      case PackageFormat::ZipArchive:
        return extract_installer_from_archive(request.app_name, request.version, package);
      case PackageFormat::ExecutableInstaller:
        return write_installer_file(request.app_name, request.version, package,
                                    InstallerKind::Executable);
      case PackageFormat::WindowsInstallerPackage:
        break;
    }
    return write_installer_file(request.app_name, request.version, package,
                                InstallerKind::WindowsInstallerPackage);
  }();
  if (!installer)
    return std::move(installer.error());

  if (request.before_exit && *request.before_exit)
    (*request.before_exit)();

  const std::vector<std::string> parameters =
      installer_parameters(installer->kind, installer->path_to_start, request.options);
  auto started = start(*installer, parameters);
  if (started) {
    // The installer works from its folder after this process has ended.
    installer->folder.keep();
    platform::exit_process_after_run_time_steps(0);
  }
  // Nothing was started: the program goes on with its windows, and the folder goes with the
  // installer.
  if (request.refused_start && *request.refused_start)
    (*request.refused_start)();
  return UpdateError::io_failure(std::move(started.error()));
}

}  // namespace harrowick::update
