#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/update/http_client.h"
#include "src/update/offered_update.h"
#include "src/update/update_error.h"

namespace harrowick::update {

// The package request: the offered update's extra headers (with "accept"
// "application/octet-stream" unless they name one), a client of its own, no time-out. Yields
// the response head after redirects. Errors: HttpFailure.
asio::awaitable<std::expected<Response, UpdateError>> send_download_request(
    const OfferedUpdate& update);

// The whole package of an offered update, in memory. Errors: HttpFailure, DownloadFailed.
asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_package(
    const OfferedUpdate& update);

}  // namespace harrowick::update
