#include "platform/browser.h"

#include <string>
#include <vector>

#include "platform/spawn.h"

namespace harrowick::platform {

std::expected<void, OsError> open_in_system_browser(std::string_view address) {
  // xdg-open hands the address to the desktop's handler for its scheme.
  return spawn_detached("xdg-open", std::vector<std::string>{std::string(address)});
}

}  // namespace harrowick::platform
