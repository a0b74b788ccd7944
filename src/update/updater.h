#pragma once

// The updater of one update cycle, built afresh from the facility's state at the start of
// every cycle.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/semver/semver.h"
#include "lib/url/url.h"
#include "src/update/errors.h"
#include "src/update/facility.h"
#include "src/update/feed/release_record.h"
#include "src/update/http/request_settings.h"
#include "src/update/install/start.h"
#include "src/update/settings.h"

namespace harrowick::update {

struct UpdaterInstance {
  // The facility's state: the settings as read at start, with the facility's own options.
  // Shared and never changed; the instance never holds a null one.
  std::shared_ptr<const UpdaterFacilityState> facility =
      std::make_shared<const UpdaterFacilityState>();
  // Extra headers, proxy, time-out and client hook of every request; the TLS relaxations are in
  // the settings.
  RequestSettings requests;
  std::string app_name;
  Version current_version;
  // The process's arguments, the program first.
  std::vector<std::string> launch_args;
  // May be empty.
  BeforeExitHook before_exit_hook;
  // Runs when the installer start was refused after the before-exit hook had run, to undo what
  // that did: the program goes on. May be empty.
  BeforeExitHook refused_start_hook;
  // The installer start may hand the launch arguments on to the installer.
  bool hand_over_args = true;
  std::shared_ptr<const VersionComparator> version_comparator;

  const UpdaterSettings& settings() const { return facility->settings; }
  const std::optional<std::string>& target_override() const { return facility->target; }
};

// What the updater settings relax of the transport: certificate and host-name checks, and
// plain HTTP ("dangerousInsecureTransportProtocol"), for the feed and the package alike.
TransportRelaxations transport_relaxations(const UpdaterInstance& updater);

// Builds the updater from the facility's state, the package details and the process's
// arguments. Errors: NoEndpoints, IoFailure (the executable's path was not recorded at start),
// NoExtractPath (that path has no folder above it).
// A missing facility state or environment record is a programming error that ends the update
// task (UpdateTaskPanic).
std::expected<UpdaterInstance, UpdateError> build_updater(const framework::ApplicationHandle& app);

// True when the offered release differs from the running version in any of its five parts,
// so that an older release counts as an update as well.
bool allow_downgrade_comparator(const Version& current, const ReleaseRecord& release);

// Asks every window of the application to hide, as the clean-up before exit does.
void updater_before_exit_hook(const framework::ApplicationHandle& app);

// Asks the windows that the before-exit hook hid to show again.
void updater_refused_start_hook(const framework::ApplicationHandle& app);

}  // namespace harrowick::update
