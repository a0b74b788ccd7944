#include "platform/environment.h"

#include <utility>

namespace harrowick::platform {

std::optional<std::string> env_text(std::string_view name) {
  auto value = read_env_var(name);
  if (auto* text = std::get_if<std::string>(&value))
    return std::move(*text);
  return std::nullopt;
}

}  // namespace harrowick::platform
