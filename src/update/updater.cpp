#include "src/update/updater.h"

#include <fmt/format.h>

#include "platform/process.h"
#include "src/update/errors.h"

namespace harrowick::update {

namespace {

template <class T>
std::shared_ptr<T> required_state(std::shared_ptr<T> state, std::string_view type_name) {
  if (!state) {
    throw UpdateTaskPanic(fmt::format("state looked up before it was registered: {}", type_name));
  }
  return state;
}

// The updater's extract directory, the running executable's folder: only that there is one
// is checked, since no later step reads it.
std::expected<void, UpdateError> check_extract_directory() {
  auto executable = platform::current_executable_path();
  if (!executable)
    return std::unexpected(UpdateError::io_failure(std::move(executable.error())));
  if (!executable->has_parent_path() || executable->parent_path() == *executable)
    return std::unexpected(UpdateError::no_extract_path());
  return {};
}

}  // namespace

std::expected<UpdaterInstance, UpdateError> build_updater(const framework::ApplicationHandle& app) {
  UpdaterInstance updater;
  updater.facility = required_state(updater_state(app), "harrowick::update::UpdaterFacilityState");
  const auto& package = app.package_info();
  updater.app_name = package.name;
  updater.current_version = package.version;
  updater.requests.headers = updater.facility->extra_headers;

  const auto environment =
      required_state(environment_state(app), "harrowick::framework::EnvironmentRecord");
  updater.launch_args = environment->args;

  // The facility's own comparator wins over the settings' permission to go back.
  if (updater.facility->version_comparator) {
    updater.version_comparator = updater.facility->version_comparator;
  } else if (updater.settings().allow_downgrades) {
    updater.version_comparator =
        std::make_shared<const VersionComparator>(allow_downgrade_comparator);
  }

  // The hook keeps its own handle, and with it the application, for as long as it exists.
  updater.before_exit_hook = [app]() { updater_before_exit_hook(app); };
  updater.refused_start_hook = [app]() { updater_refused_start_hook(app); };

  // The first failing test decides the error.
  if (updater.settings().endpoints.empty())
    return std::unexpected(UpdateError::no_endpoints());
  if (auto folder = check_extract_directory(); !folder)
    return std::unexpected(std::move(folder.error()));
  return updater;
}

TransportRelaxations transport_relaxations(const UpdaterInstance& updater) {
  const UpdaterSettings& settings = updater.settings();
  return TransportRelaxations{
      .accept_invalid_certs = settings.dangerous_accept_invalid_certs,
      .accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames,
      .allow_plain_http = settings.dangerous_insecure_transport_protocol,
  };
}

bool allow_downgrade_comparator(const Version& current, const ReleaseRecord& release) {
  return release.version != current;
}

void updater_before_exit_hook(const framework::ApplicationHandle& app) {
  app.cleanup_before_exit();
}

void updater_refused_start_hook(const framework::ApplicationHandle& app) {
  app.undo_cleanup_before_exit();
}

}  // namespace harrowick::update
