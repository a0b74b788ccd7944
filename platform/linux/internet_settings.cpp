#include "platform/internet_settings.h"

namespace harrowick::platform {

// Linux desktops keep no per-user Internet settings of this kind; proxies come from the
// environment alone.
std::optional<UserProxySettings> read_user_proxy_settings() {
  return std::nullopt;
}

}  // namespace harrowick::platform
