#pragma once

// The proxy that the user chose in the system's own Internet settings (on Windows the per-user
// key "Software\Microsoft\Windows\CurrentVersion\Internet Settings"), below which the proxy
// environment variables come first. Read afresh at every call; nothing is cached.

#include <optional>
#include <string>

namespace harrowick::platform {

struct UserProxySettings {
  // The proxy is switched on.
  bool enabled = false;
  // The proxy's "host:port" or address, when one is stored as text.
  std::optional<std::string> server;
  // The hosts reached directly, separated by ";" ("*.corp.test;<local>"), when stored as text.
  std::optional<std::string> bypass_list;

  friend bool operator==(const UserProxySettings&, const UserProxySettings&) = default;
};

// The current user's proxy settings, or nothing when the user has no such settings (always so
// on Linux).
std::optional<UserProxySettings> read_user_proxy_settings();

}  // namespace harrowick::platform
