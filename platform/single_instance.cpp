#include "platform/single_instance.h"

#include <utility>

#include <fmt/format.h>

#include "platform/system_instance.h"

namespace harrowick::platform {
namespace {

// Letters, digits, ".", "-" and "_", at most 64, not starting with ".".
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

std::expected<InstanceClaim, OsError> claim_instance(std::string_view identifier,
                                                     const InstanceHandoff& own,
                                                     HandoffCallback on_handoff,
                                                     const InstanceTiming& timing) {
  if (!valid_identifier(identifier))
    return std::unexpected(
        OsError::from_message(fmt::format("unusable application identifier {:?}", identifier)));
  return claim_checked_instance(identifier, own, std::move(on_handoff), timing);
}

}  // namespace harrowick::platform
