#include "src/update/package_download.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <type_traits>

#include "src/update/http_client.h"
#include "src/update/http_status.h"

namespace harrowick::update {
namespace {

// "Content-Length" as an unsigned 64-bit number, or nothing. Only progress would use it: the
// body is read until it ends, whatever it announced.
std::optional<std::uint64_t> announced_length(const HeaderMap& headers) {
  const std::string* value = headers.find("content-length");
  if (value == nullptr || value->empty())
    return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size())
    return std::nullopt;
  return length;
}

void append_chunk(std::vector<std::uint8_t>& package, const std::string& bytes) {
  const std::size_t needed = package.size() + bytes.size();
  if (needed > package.capacity()) {
    package.reserve(std::max({package.capacity() * 2, needed, std::size_t{8}}));
  }
  package.insert(package.end(), bytes.begin(), bytes.end());
}

}  // namespace

asio::awaitable<std::expected<Response, UpdateError>> send_download_request(
    const OfferedUpdate& update) {
  HeaderMap headers = update.requests.headers;
  if (!headers.contains("accept"))
    headers.set("accept", "application/octet-stream");

  RequestSettings settings = update.requests;
  settings.timeout = update.timeout;  // always none: a package may take as long as it takes
  auto client =
      build_update_client(settings, update.accept_invalid_certs, update.accept_invalid_hostnames);
  if (!client)
    co_return std::unexpected(UpdateError::http_failure(std::move(client.error())));

  auto response = co_await client->get(update.download_url, std::move(headers));
  if (!response)
    co_return std::unexpected(UpdateError::http_failure(std::move(response.error())));
  co_return std::move(*response);
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_package(
    const OfferedUpdate& update) {
  auto response = co_await send_download_request(update);
  if (!response)
    co_return std::unexpected(std::move(response.error()));

  const std::uint16_t status = response->status();
  if (status < 200 || status > 299) {
    co_return std::unexpected(UpdateError::download_failed("Download request failed with status: " +
                                                           status_text(status)));
  }
  [[maybe_unused]] const auto length = announced_length(response->headers());

  std::vector<std::uint8_t> package;
  for (;;) {
    BodyItem item = co_await response->next_body_item();
    if (auto* chunk = std::get_if<BodyChunk>(&item)) {
      if (!chunk->bytes.empty())
        append_chunk(package, chunk->bytes);
      continue;
    }
    if (std::holds_alternative<BodyFailure>(item)) {
      co_return std::unexpected(
          UpdateError::http_failure(HttpError{"error decoding response body", std::nullopt}));
    }
    break;  // BodyEnd
  }
  co_return package;
}

}  // namespace harrowick::update
