#pragma once

// Reception of an offered update's package: the download request, the status test and the
// body read whole into one buffer that is never copied.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "src/update/errors.h"
#include "src/update/feed/check.h"
#include "src/update/http/byte_buffer.h"
#include "src/update/http/client.h"

namespace harrowick::update {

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
    const OfferedUpdate& update);

// The whole package of an offered update, in memory. Errors: HttpFailure (also for a package
// above the ceiling, or one that memory cannot hold), DownloadFailed.
asio::awaitable<std::expected<ByteBuffer, UpdateError>> download_package(
    const OfferedUpdate& update, const DownloadCallbacks& callbacks = {});

// "Download request failed with status: 404 Not Found" and the like.
std::string download_failure_message(std::uint16_t status);

// Accepts the package only with a valid minisign signature made with the configured public
// key. Errors: Base64Invalid, SignatureNotText, SignatureInvalid, SignedVersionMismatch,
// SignedVersionMissing.
std::expected<void, UpdateError> verify_update_signature(const OfferedUpdate& update,
                                                         std::span<const std::uint8_t> package);

}  // namespace harrowick::update
