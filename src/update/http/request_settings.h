#pragma once

// What every HTTP request of the updater carries besides its address: the settings that the
// built updater holds for the feed requests and, copied into the offered update, for the
// download, and what the updater settings relax of the transport.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "lib/url/url.h"
#include "src/update/http/headers.h"

namespace harrowick::update {

// The HTTP client's own settings, made by the client recipe; a client hook may adjust them
// last. Defined with the client.
struct ClientSettings;
using ClientHook = std::function<ClientSettings(ClientSettings)>;

struct RequestSettings {
  HeaderMap headers;  // extra headers on every request
  std::optional<std::chrono::nanoseconds> timeout;
  std::optional<Url> proxy;
  bool no_proxy = false;
  std::shared_ptr<const ClientHook> client_hook;
};

// What the updater settings may relax of the transport; nothing by default.
struct TransportRelaxations {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Plain HTTP: an "http" address, or a redirect from "https" to "http".
  bool allow_plain_http = false;
};

}  // namespace harrowick::update
