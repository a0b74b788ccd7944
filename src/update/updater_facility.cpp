#include "src/update/updater_facility.h"

namespace harrowick::update {

namespace {

class UpdaterFacility final : public framework::Facility {
 public:
  explicit UpdaterFacility(UpdaterFacilityOptions options) : options_(std::move(options)) {}

  std::string name() const override { return kUpdaterFacilityName; }

  std::expected<void, std::string> setup(const framework::ApplicationHandle& app,
                                         const nlohmann::json* settings) override {
    return init_updater_facility(app, settings, options_);
  }

 private:
  UpdaterFacilityOptions options_;
};

}  // namespace

std::expected<void, std::string> init_updater_facility(const framework::ApplicationHandle& app,
                                                       const nlohmann::json* settings_json,
                                                       const UpdaterFacilityOptions& options) {
  // No "updater" section reads like a null section: unreadable, as the key is required.
  static const nlohmann::json kNull;
  auto settings = read_updater_settings(settings_json ? *settings_json : kNull);
  if (!settings)
    return std::unexpected(settings.error().message);
  if (auto secure = check_endpoint_schemes(*settings); !secure) {
    return std::unexpected(update_error_text(secure.error()));
  }

  if (options.pubkey)
    settings->pubkey = *options.pubkey;
  auto state = std::make_shared<UpdaterFacilityState>();
  state->settings = std::move(*settings);
  state->extra_headers = options.headers;
  state->target = options.target;
  state->version_comparator = options.version_comparator;
  app.manage(std::move(state));
  return {};
}

std::unique_ptr<framework::Facility> make_updater_facility(UpdaterFacilityOptions options) {
  return std::make_unique<UpdaterFacility>(std::move(options));
}

std::shared_ptr<UpdaterFacilityState> updater_state(const framework::ApplicationHandle& app) {
  return app.try_state<UpdaterFacilityState>();
}

std::shared_ptr<framework::EnvironmentRecord> environment_state(
    const framework::ApplicationHandle& app) {
  return app.try_state<framework::EnvironmentRecord>();
}

}  // namespace harrowick::update
