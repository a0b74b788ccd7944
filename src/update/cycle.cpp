#include "src/update/cycle.h"

#include "src/update/feed/check.h"
#include "src/update/install/package.h"
#include "src/update/install/start.h"
#include "src/update/updater.h"

namespace harrowick::update {

namespace {

// The cycle holds the updater only until the check has answered; an offered update keeps it
// for the later steps, which read the settings and the hand-over to the installer there.
asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_with_fresh_updater(
    const framework::ApplicationHandle& app) {
  auto updater = build_updater(app);
  if (!updater)
    co_return std::unexpected(std::move(updater.error()));
  co_return co_await check_for_update(std::make_shared<const UpdaterInstance>(std::move(*updater)));
}

}  // namespace

asio::awaitable<CycleResult> check_and_install(const framework::ApplicationHandle& app) {
  auto offered = co_await check_with_fresh_updater(app);
  if (!offered)
    co_return std::move(offered.error());
  if (!offered->has_value())
    co_return std::nullopt;
  const OfferedUpdate& update = **offered;

  auto package = co_await download_package(update);
  if (!package)
    co_return std::move(package.error());

  if (auto verified = verify_update_signature(update, package->bytes()); !verified) {
    co_return std::move(verified.error());
  }
  co_return install_update(update, package->bytes());
}

}  // namespace harrowick::update
