#include "platform/instance_identifier.h"

#include <fmt/format.h>

namespace harrowick::platform {
namespace {

bool valid_identifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 64 || identifier.front() == '.')
    return false;
  for (char c : identifier) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace

std::expected<void, OsError> check_instance_identifier(std::string_view identifier) {
  if (!valid_identifier(identifier))
    return std::unexpected(
        OsError::from_message(fmt::format("unusable application identifier {:?}", identifier)));
  return {};
}

}  // namespace harrowick::platform
