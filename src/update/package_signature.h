#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "src/update/offered_update.h"
#include "src/update/update_error.h"

namespace harrowick::update {

// Accepts the package only with a valid minisign signature made with the configured public
// key. Errors: Base64Invalid, SignatureNotText, SignatureInvalid, SignedVersionMismatch,
// SignedVersionMissing.
std::expected<void, UpdateError> verify_update_signature(const OfferedUpdate& update,
                                                         std::span<const std::uint8_t> package);

}  // namespace harrowick::update
