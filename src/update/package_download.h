#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/update/offered_update.h"
#include "src/update/update_error.h"

namespace harrowick::update {

// The whole package of an offered update, in memory. Errors: HttpFailure, DownloadFailed.
asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_package(
    const OfferedUpdate& update);

}  // namespace harrowick::update
