#pragma once

// The system proxy: the proxy environment variables and, where the system has them, the user's
// Internet settings. Resolved afresh for every HTTP client, so a changed setting counts at the
// next request.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/url/url.h"
#include "platform/environment.h"
#include "platform/internet_settings.h"

namespace harrowick::update {

struct SystemProxy {
  std::optional<Url> http;   // for "http" addresses
  std::optional<Url> https;  // for "https" addresses
  std::optional<Url> all;    // for either, when the scheme's own is absent
  std::string no_proxy;      // hosts reached directly, separated by ","
  // Host names without a dot are reached directly ("<local>" in the user's bypass list).
  bool local_direct = false;

  // The proxy for an address of `scheme`, before the no-proxy list is applied.
  const std::optional<Url>& for_scheme(std::string_view scheme) const;
  // The proxy for `address`: its scheme's, or none for a dotless host while `local_direct`.
  // The no-proxy list is the transfer library's to apply.
  const std::optional<Url>& for_address(const Url& address) const;
  bool empty() const { return !http && !https && !all; }
};

using EnvReader = std::function<platform::EnvValue(std::string_view name)>;

// Reads the proxy variables through `env` and applies the user's proxy settings (when there
// are any) below them. While REQUEST_METHOD is set at all, no system proxy is used. The user's
// proxy server is one address for both schemes, or a list of "scheme=address" entries
// separated by ";" ("http=p:80;https=p:443;ftp=p:21"), whose "http" and "https" entries count
// and whose bare address, if any, serves the scheme without an entry of its own.
SystemProxy resolve_system_proxy(const EnvReader& env,
                                 const std::optional<platform::UserProxySettings>& settings);

// The same from the process environment and the current user's Internet settings.
SystemProxy resolve_system_proxy();

// A proxy address from its text. A text that is no address, or an address without a host, is
// read once more with "http://" in front, so that a bare "host:port" serves; the error is the
// first attempt's.
std::expected<Url, UrlError> parse_proxy_address(std::string_view text);

}  // namespace harrowick::update
