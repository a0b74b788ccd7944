#include "src/update/install/download.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/update/http/status.h"

namespace harrowick::update {
namespace {

HttpError body_error(std::optional<std::string> cause = std::nullopt) {
  return HttpError{"error decoding response body", std::nullopt, std::move(cause)};
}

}  // namespace

std::string download_failure_message(std::uint16_t status) {
  return fmt::format("Download request failed with status: {} {}", status,
                     status_reason_phrase(status).value_or("<unknown status code>"));
}

asio::awaitable<std::expected<Response, UpdateError>> send_download_request(
    const PackageRequest& request) {
  HeaderMap headers = request.requests.headers;
  if (!headers.contains("accept"))
    headers.set("accept", "application/octet-stream");
  // A package may take as long as it takes, whatever bounds the feed requests.
  RequestSettings settings = request.requests;
  settings.timeout.reset();
  auto client = build_update_client(settings, request.transport, kPackageCeiling);
  if (!client)
    co_return std::unexpected(UpdateError::http_failure(client.error()));
  auto response = co_await client->get(request.address, headers);
  if (!response)
    co_return std::unexpected(UpdateError::http_failure(std::move(response.error())));
  co_return std::move(*response);
}

asio::awaitable<std::expected<ByteBuffer, UpdateError>> download_package(
    PackageRequest request, DownloadCallbacks callbacks) {
  auto response = co_await send_download_request(request);
  if (!response)
    co_return std::unexpected(std::move(response.error()));
  const std::uint16_t status = response->status();
  if (status < 200 || status > 299)
    co_return std::unexpected(UpdateError::download_failed(download_failure_message(status)));
  const std::optional<std::uint64_t> announced = announced_length(response->headers());

  const std::uint64_t ceiling = response->body_ceiling();
  const auto too_large = [ceiling] {
    return UpdateError::http_failure(
        body_error(fmt::format("the package is larger than the limit of {} bytes", ceiling)));
  };
  // The client never hands on more than the ceiling (and refuses a longer Content-Length before
  // the body), so the buffer never grows past it; a growth that finds no memory fails this
  // cycle, not the program.
  const auto capacity_limit = static_cast<std::size_t>(std::min<std::uint64_t>(ceiling, SIZE_MAX));
  ByteBuffer package;
  for (;;) {
    BodyItem item = co_await response->next_body_item();
    if (auto* chunk = std::get_if<BodyChunk>(&item)) {
      if (chunk->bytes.empty())
        continue;
      if (!package.append(chunk->bytes, capacity_limit)) {
        co_return std::unexpected(UpdateError::http_failure(body_error(
            fmt::format("not enough memory for the package ({} bytes received)", package.size()))));
      }
      if (callbacks.on_chunk)
        callbacks.on_chunk(chunk->bytes.size(), announced);
      continue;
    }
    if (auto* failure = std::get_if<BodyFailure>(&item)) {
      if (failure->reason == BodyFailureReason::TooLarge)
        co_return std::unexpected(too_large());
      co_return std::unexpected(UpdateError::http_failure(body_error()));
    }
    break;
  }
  if (callbacks.on_finish)
    callbacks.on_finish();
  co_return package;
}

}  // namespace harrowick::update
