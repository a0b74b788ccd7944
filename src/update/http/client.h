#pragma once

// The HTTP client of the updater, on libcurl. One client serves one request: it is built just
// before the request from the request settings, and everything it decides (proxy, redirects,
// headers) is decided by this code; curl only carries the bytes. Redirects are followed here,
// so that the rules on their schemes, their number and the headers they keep are ours.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "lib/url/url.h"
#include "src/update/http/headers.h"
#include "src/update/http/limits.h"
#include "src/update/http/proxies.h"
#include "src/update/http/request_settings.h"
#include "src/update/http/status.h"

namespace harrowick::update {

// What the client is built from.
struct ClientSettings {
  HeaderMap default_headers;  // added to a request that lacks the name
  bool verify_certificates = true;
  bool verify_host_names = true;
  // Bound on one whole request: connecting, every redirect, the head and the whole body.
  std::optional<std::chrono::nanoseconds> timeout;
  // Connection and stall limits and the body ceiling, which every request has.
  TransferLimits limits;
  std::optional<Url> proxy;  // for every request, http and https alike; no bypass list
  bool system_proxy = true;  // resolve the system proxy when the client is built
  unsigned max_redirects = 10;
  bool referer = true;
  // Only "https" addresses, the first and every redirect's: plain HTTP is refused.
  bool https_only = false;
  // A PEM file of root certificates trusted in place of the system's store (tests trust a CA of
  // their own through it).
  std::optional<std::string> root_certificates_file;
};

// The value of "Content-Length" as an unsigned 64-bit count, when it reads as one.
std::optional<std::uint64_t> announced_length(const HeaderMap& headers);

// The product token that the updater sends as its "user-agent".
std::string_view updater_user_agent();

struct BodyChunk {
  std::string bytes;
};
struct BodyEnd {};
// The body broke off (connection lost, time-out, a malformed chunk), stalled, or passed the
// client's body ceiling. The words are the caller's, who knows which stage it was reading.
enum class BodyFailureReason { Broken, Stalled, TooLarge };
struct BodyFailure {
  BodyFailureReason reason = BodyFailureReason::Broken;
};
using BodyItem = std::variant<BodyChunk, BodyEnd, BodyFailure>;

struct Transfer;

// The final response after redirects. Its body is read item by item; dropping the response
// abandons whatever of the body has not been read.
class Response {
 public:
  Response(std::uint16_t status, HeaderMap headers, Url url, std::uint64_t body_ceiling,
           std::shared_ptr<Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const { return status_; }
  const HeaderMap& headers() const { return headers_; }
  // The address that gave this response.
  const Url& url() const { return url_; }

  // The body ceiling of the client that made this response.
  std::uint64_t body_ceiling() const { return body_ceiling_; }

  // The next piece of the body; after BodyEnd or BodyFailure, BodyEnd again.
  asio::awaitable<BodyItem> next_body_item();

 private:
  std::uint16_t status_;
  HeaderMap headers_;
  Url url_;
  std::uint64_t body_ceiling_;
  std::shared_ptr<Transfer> transfer_;
};

class HttpClient {
 public:
  // The system proxy is taken as given: build_client resolves it.
  HttpClient(ClientSettings settings, SystemProxy system_proxy)
      : settings_(std::move(settings)), system_proxy_(std::move(system_proxy)) {}

  const ClientSettings& settings() const { return settings_; }
  const SystemProxy& system_proxy() const { return system_proxy_; }

  // A GET of `url` with `headers` (a name that the default headers also hold is sent with these
  // values only). User name and password in the address become an "authorization" header and
  // leave the address. Yields the response head once it has arrived, or the error.
  asio::awaitable<std::expected<Response, HttpError>> get(const Url& url, HeaderMap headers) const;

 private:
  ClientSettings settings_;
  SystemProxy system_proxy_;
};

// Builds a client from `settings`, resolving the system proxy when discovery is on.
std::expected<HttpClient, HttpError> build_client(ClientSettings settings);

// The updater's recipe: default headers, TLS and transport relaxations, time-out, the body
// ceiling, proxy choice, then the hook.
std::expected<HttpClient, HttpError> build_update_client(const RequestSettings& settings,
                                                         const TransportRelaxations& relaxations,
                                                         std::uint64_t body_ceiling);

}  // namespace harrowick::update
