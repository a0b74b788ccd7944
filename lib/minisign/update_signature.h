#pragma once

// The whole acceptance rule for an update package: the base64 texts of a minisign public-key
// file and signature file, the package bytes, and the version the feed announced.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib/base64/base64.h"
#include "lib/minisign/minisign.h"
#include "lib/minisign/signed_version.h"

namespace harrowick {

// Decoded bytes that are not UTF-8; carries the whole base64 text that failed.
struct SignatureNotText {
  std::string base64_text;
  friend bool operator==(const SignatureNotText&, const SignatureNotText&) = default;
  std::string text() const;
};

using UpdateSignatureError = std::variant<Base64Error, SignatureNotText, MinisignError,
                                          SignedVersionMismatch, SignedVersionMissing>;

std::string update_signature_error_text(const UpdateSignatureError& error);

// The first failing check decides: the public key (base64, UTF-8, file), the signature
// (base64, UTF-8, file), the key identifier, the signatures (with `sodium`'s functions), and
// then the signed version. The package is read in place, never copied.
std::expected<void, UpdateSignatureError> check_update_signature(
    const SodiumFunctions& sodium, std::span<const std::uint8_t> package,
    std::string_view signature_base64, std::string_view public_key_base64,
    std::string_view offered_version, bool require_signed_version);

}  // namespace harrowick
