// Placeholder until the package download lands: no package can be fetched.
#include "src/update/package_download.h"

namespace harrowick::update {

asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_package(
    const OfferedUpdate& update) {
  (void)update;
  co_return std::unexpected(UpdateError::http_failure(HttpError{"builder error", std::nullopt}));
}

}  // namespace harrowick::update
