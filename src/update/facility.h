#pragma once

// The updater facility: reads and checks the "updater" settings while the application is
// built and registers what it read as UpdaterFacilityState.

#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "src/update/feed/release_record.h"
#include "src/update/http/request_settings.h"
#include "src/update/settings.h"

namespace harrowick::update {

// Set once while the application is built and never changed. The program registers the
// facility without options of its own, so only the settings are ever filled in.
struct UpdaterFacilityState {
  UpdaterSettings settings;
  HeaderMap extra_headers;
  std::optional<std::string> target;
  std::shared_ptr<const VersionComparator> version_comparator;
};

// The facility's name, under which its settings are found.
inline constexpr const char* kUpdaterFacilityName = "updater";

// Reads the settings, checks the endpoint schemes and registers UpdaterFacilityState. The
// error is the reader's message or the InsecureEndpoint text.
std::expected<void, std::string> init_updater_facility(const framework::ApplicationHandle& app,
                                                       const nlohmann::json* settings);

// The facility to register with the application builder.
std::unique_ptr<framework::Facility> make_updater_facility();

std::shared_ptr<UpdaterFacilityState> updater_state(const framework::ApplicationHandle& app);
std::shared_ptr<framework::EnvironmentRecord> environment_state(
    const framework::ApplicationHandle& app);

}  // namespace harrowick::update
