#pragma once

// Reception of an offered update's package: the download request, the status test and the
// body read whole into one buffer that is never copied.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "lib/url/url.h"
#include "src/update/errors.h"
#include "src/update/http/byte_buffer.h"
#include "src/update/http/client.h"
#include "src/update/http/request_settings.h"

namespace harrowick::update {

// What the download reads: the package's address and the request settings of the updater that
// offered it.
struct PackageRequest {
  Url address;
  RequestSettings requests;
  TransportRelaxations transport;
};

// Progress of a reception: each chunk's length with the announced length (when the answer
// announced one), and the end. The update task passes none.
struct DownloadCallbacks {
  std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> announced)> on_chunk;
  std::function<void()> on_finish;
};

// The GET of the package address: "accept" "application/octet-stream" unless the extra
// headers hold one, no time-out; the body ceiling is the package's. Yields the final response
// head. Error: HttpFailure.
asio::awaitable<std::expected<Response, UpdateError>> send_download_request(
    const PackageRequest& request);

// The whole package, in memory. Errors: HttpFailure (also for a package above the ceiling, or
// one that memory cannot hold), DownloadFailed.
asio::awaitable<std::expected<ByteBuffer, UpdateError>> download_package(
    PackageRequest request, DownloadCallbacks callbacks = {});

// "Download request failed with status: 404 Not Found" and the like.
std::string download_failure_message(std::uint16_t status);

}  // namespace harrowick::update
