#include "src/update/install/signature.h"

#include <type_traits>
#include <variant>

#include "lib/minisign/update_signature.h"
#include "platform/sodium_library.h"

namespace harrowick::update {
namespace {

UpdateError to_update_error(const UpdateSignatureError& error) {
  return std::visit(
      [](const auto& cause) -> UpdateError {
        using Cause = std::decay_t<decltype(cause)>;
        if constexpr (std::is_same_v<Cause, Base64Error>) {
          return UpdateError::base64_invalid(cause);
        } else if constexpr (std::is_same_v<Cause, SignatureNotText>) {
          return UpdateError::signature_not_text(cause);
        } else if constexpr (std::is_same_v<Cause, MinisignError>) {
          return UpdateError::signature_invalid(cause);
        } else if constexpr (std::is_same_v<Cause, SignedVersionMismatch>) {
          return UpdateError::signed_version_mismatch(cause);
        } else {
          return UpdateError::signed_version_missing();
        }
      },
      error);
}

}  // namespace

std::expected<void, UpdateError> verify_update_signature(std::span<const std::uint8_t> package,
                                                         std::string_view signature,
                                                         std::string_view pubkey,
                                                         std::string_view version,
                                                         bool require_signed_version) {
  // The first check loads the library; without it no signature verifies.
  const auto sodium = platform::sodium_library();
  if (!sodium)
    return std::unexpected(
        UpdateError::signature_invalid({MinisignError::Reason::VerificationFailed}));
  auto checked =
      check_update_signature(**sodium, package, signature, pubkey, version, require_signed_version);
  if (!checked)
    return std::unexpected(to_update_error(checked.error()));
  return {};
}

}  // namespace harrowick::update
