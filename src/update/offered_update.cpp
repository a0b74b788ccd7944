#include "src/update/offered_update.h"

#include "src/update/feed/check.h"

namespace harrowick::update {
namespace {

FeedQuery feed_query(const UpdaterInstance& updater) {
  return FeedQuery{
      .endpoints = updater.settings().endpoints,
      .current_version = updater.current_version,
      .target_override = updater.target_override(),
      .requests = updater.requests,
      .transport = transport_relaxations(updater),
      .version_comparator = updater.version_comparator,
  };
}

OfferedUpdate offered_by(const UpdaterInstance& updater, OfferedRelease release) {
  const UpdaterSettings& settings = updater.settings();
  return OfferedUpdate{
      .version = std::move(release.version),
      .download_url = std::move(release.download_url),
      .signature = std::move(release.signature),
      .requests = updater.requests,
      .transport = transport_relaxations(updater),
      .pubkey = settings.pubkey,
      .require_signed_version = settings.require_signed_version,
      .windows = settings.windows,
      .app_name = updater.app_name,
      .launch_args = updater.launch_args,
      .hand_over_args = updater.hand_over_args,
      .before_exit_hook = updater.before_exit_hook,
      .refused_start_hook = updater.refused_start_hook,
  };
}

}  // namespace

asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_for_update(
    const UpdaterInstance& updater) {
  auto release = co_await check_feed(feed_query(updater));
  if (!release)
    co_return std::unexpected(std::move(release.error()));
  if (!release->has_value())
    co_return std::optional<OfferedUpdate>{};
  co_return offered_by(updater, std::move(**release));
}

PackageRequest package_request(const OfferedUpdate& update) {
  return PackageRequest{
      .address = update.download_url,
      .requests = update.requests,
      .transport = update.transport,
  };
}

InstallRequest install_request(const OfferedUpdate& update) {
  const auto& windows = update.windows;
  return InstallRequest{
      .app_name = update.app_name,
      .version = update.version,
      .options =
          {
              .install_mode = windows ? windows->install_mode : InstallMode::Passive,
              .installer_args = windows ? std::span<const std::string>(windows->installer_args)
                                        : std::span<const std::string>(),
              .launch_args = update.launch_args,
              .pass_launch_args = update.hand_over_args,
          },
      .before_exit = &update.before_exit_hook,
      .refused_start = &update.refused_start_hook,
  };
}

}  // namespace harrowick::update
