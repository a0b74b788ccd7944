#pragma once

// What every HTTP request of the updater carries besides its address: the settings that the
// built updater holds for the feed requests and that the offered update copies for the
// download.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/url/url.h"

namespace harrowick::update {

// Header names with their values, in order; a name may occur more than once, and names are
// compared without regard to case.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// The HTTP client's own settings, made by the client recipe; a client hook may adjust them
// last. Defined with the client.
struct HttpClientSettings;
using ClientHook = std::function<HttpClientSettings(HttpClientSettings)>;

struct RequestSettings {
  HeaderMap extra_headers;
  // Bound on one whole request, from sending to the last byte of the body.
  std::optional<std::chrono::nanoseconds> timeout;
  std::optional<Url> proxy;
  // No proxy at all: neither `proxy` nor the system's.
  bool no_proxy = false;
  std::shared_ptr<const ClientHook> client_hook;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

}  // namespace harrowick::update
