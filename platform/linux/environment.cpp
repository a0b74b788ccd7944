#include "platform/environment.h"

#include <cstdlib>

#include "lib/text/utf8.h"

namespace harrowick::platform {

EnvValue read_env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr)
    return EnvAbsent{};
  std::string text(value);
  if (!is_valid_utf8(text))
    return EnvNotUnicode{};
  return text;
}

}  // namespace harrowick::platform
