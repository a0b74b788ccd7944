#pragma once

// What the HTTP tests share: a fixture that clears the proxy environment, settings that trust
// the test CA, and helpers that fetch through the updater's client.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.h"
#include "src/update/http/client.h"

namespace harrowick::testing {

// The proxy variables of the surrounding environment must not reach the tests.
class HttpTest : public ::testing::Test {
 protected:
  ScopedEnv all_{"ALL_PROXY", std::nullopt}, all_lower_{"all_proxy", std::nullopt},
      http_{"HTTP_PROXY", std::nullopt}, http_lower_{"http_proxy", std::nullopt},
      https_{"HTTPS_PROXY", std::nullopt}, https_lower_{"https_proxy", std::nullopt},
      no_{"NO_PROXY", std::nullopt}, no_lower_{"no_proxy", std::nullopt},
      method_{"REQUEST_METHOD", std::nullopt};
};

// Request settings whose clients trust the test CA.
inline update::RequestSettings trusting_settings() {
  update::RequestSettings settings;
  std::string ca = test_certificates().ca();
  settings.client_hook =
      std::make_shared<const update::ClientHook>([ca](update::ClientSettings client) {
        client.root_certificates_file = ca;
        return client;
      });
  return settings;
}

inline Url url(const std::string& text) {
  auto parsed = parse_url(text);
  if (!parsed)
    throw std::runtime_error("bad test address " + text);
  return *parsed;
}

struct Fetched {
  std::uint16_t status = 0;
  update::HeaderMap headers;
  std::string final_url;
  std::string body;
  bool body_failed = false;
  std::size_t chunks = 0;
};

// Most client tests speak plain HTTP to their servers; the refusal of it has tests of its own.
inline constexpr update::TransportRelaxations kPlainHttpAllowed{.allow_plain_http = true};

// Sends a GET with the updater's client and reads the whole body.
inline std::expected<Fetched, update::HttpError> fetch(
    const std::string& address, const update::RequestSettings& settings = trusting_settings(),
    update::HeaderMap headers = {},
    const update::TransportRelaxations& relaxations = kPlainHttpAllowed) {
  return run_task([&]() -> asio::awaitable<std::expected<Fetched, update::HttpError>> {
    auto client = update::build_update_client(settings, relaxations, update::kPackageCeiling);
    if (!client)
      co_return std::unexpected(client.error());
    auto response = co_await client->get(url(address), headers);
    if (!response)
      co_return std::unexpected(response.error());
    Fetched out{response->status(), response->headers(), response->url().as_str(), {}, false, 0};
    for (;;) {
      update::BodyItem item = co_await response->next_body_item();
      if (auto* chunk = std::get_if<update::BodyChunk>(&item)) {
        out.body += chunk->bytes;
        ++out.chunks;
        continue;
      }
      out.body_failed = std::holds_alternative<update::BodyFailure>(item);
      break;
    }
    co_return out;
  }());
}

}  // namespace harrowick::testing
