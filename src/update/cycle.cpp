#include "src/update/cycle.h"

#include "src/update/install/download.h"
#include "src/update/install/signature.h"
#include "src/update/install/start.h"
#include "src/update/offered_update.h"
#include "src/update/updater.h"

namespace harrowick::update {

namespace {

// The cycle holds the updater only until the check has answered; the offered update carries
// what the later steps read.
asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_with_fresh_updater(
    const framework::ApplicationHandle& app) {
  auto updater = build_updater(app);
  if (!updater)
    co_return std::unexpected(std::move(updater.error()));
  co_return co_await check_for_update(*updater);
}

}  // namespace

asio::awaitable<CycleResult> check_and_install(const framework::ApplicationHandle& app) {
  auto offered = co_await check_with_fresh_updater(app);
  if (!offered)
    co_return std::move(offered.error());
  if (!offered->has_value())
    co_return std::nullopt;
  const OfferedUpdate& update = **offered;

  auto package = co_await download_package(package_request(update));
  if (!package)
    co_return std::move(package.error());

  if (auto verified = verify_update_signature(package->bytes(), update.signature, update.pubkey,
                                              update.version, update.require_signed_version);
      !verified) {
    co_return std::move(verified.error());
  }
  co_return install_update(install_request(update), package->bytes());
}

}  // namespace harrowick::update
