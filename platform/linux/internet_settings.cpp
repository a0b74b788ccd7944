#include "platform/internet_settings.h"

namespace harrowick::platform {

// Linux desktops keep no per-user Internet settings of this kind; proxies come from the
// environment alone.
std::unique_ptr<InternetSettings> open_user_internet_settings() {
  return nullptr;
}

}  // namespace harrowick::platform
