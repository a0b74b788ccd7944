// Placeholder until the signature check lands: it refuses every package, so that nothing
// unchecked can ever reach the installer start.
#include "src/update/package_signature.h"

namespace harrowick::update {

std::expected<void, UpdateError> verify_update_signature(const OfferedUpdate& update,
                                                         std::span<const std::uint8_t> package) {
  (void)update;
  (void)package;
  return std::unexpected(UpdateError::signature_invalid(MinisignFailure::verification_failed()));
}

}  // namespace harrowick::update
