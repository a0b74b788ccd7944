#pragma once

// The signature check of a received package.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "src/update/errors.h"

namespace harrowick::update {

// Accepts the package only with a valid minisign signature (`signature`, the base64 text of
// the signature file) made with `pubkey`, the configured public key. A version the signature's
// trusted comment names must be the offered `version`; with `require_signed_version`, it must
// name one. Errors: Base64Invalid, SignatureNotText, SignatureInvalid, SignedVersionMismatch,
// SignedVersionMissing.
std::expected<void, UpdateError> verify_update_signature(std::span<const std::uint8_t> package,
                                                         std::string_view signature,
                                                         std::string_view pubkey,
                                                         std::string_view version,
                                                         bool require_signed_version);

}  // namespace harrowick::update
