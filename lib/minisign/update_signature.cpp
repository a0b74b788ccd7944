/*
 * Decides whether an update package is accepted. The key text and the signature text are each
 * base64-decoded, required to be UTF-8 and parsed as minisign files. The package bytes are then
 * verified with the given sodium functions, and only after that is the signed version checked.
 * Each failure comes back as the matching alternative of UpdateSignatureError, and
 * update_signature_error_text reaches each alternative's text() through std::visit.
 */
#include "lib/minisign/update_signature.h"

#include "lib/text/utf8.h"

namespace harrowick {
namespace {

std::expected<std::string, UpdateSignatureError> decode_text(std::string_view base64_text) {
  auto decoded = base64_decode(base64_text);
  if (!decoded)
    return std::unexpected(decoded.error());
  // Both the key and the signature pass through here, so SignatureNotText can carry a public key's
  // base64 text as well as a signature's.
  if (!is_valid_utf8(*decoded))
    return std::unexpected(SignatureNotText{std::string(base64_text)});
  return std::move(*decoded);
}

}  // namespace

std::string SignatureNotText::text() const {
  return "The signature " + base64_text +
         " could not be decoded, please check if it is a valid base64 string. The signature must "
         "be the content of the `.sig` file that the packaging tool produced, given as a text.";
}

std::string update_signature_error_text(const UpdateSignatureError& error) {
  return std::visit([](const auto& e) { return e.text(); }, error);
}

std::expected<void, UpdateSignatureError> check_update_signature(
    const SodiumFunctions& sodium, std::span<const std::uint8_t> package,
    std::string_view signature_base64, std::string_view public_key_base64,
    std::string_view offered_version, bool require_signed_version) {
  const auto key_text = decode_text(public_key_base64);
  if (!key_text)
    return std::unexpected(key_text.error());
  const auto key = parse_public_key(*key_text);
  if (!key)
    return std::unexpected(key.error());

  const auto signature_text = decode_text(signature_base64);
  if (!signature_text)
    return std::unexpected(signature_text.error());
  const auto signature = parse_signature(*signature_text);
  if (!signature)
    return std::unexpected(signature.error());

  if (auto verified = verify(sodium, *key, *signature, package); !verified)
    return std::unexpected(verified.error());

  // Runs only after verify has succeeded, as check_signed_version expects of the trusted comment
  // it reads.
  auto bound =
      check_signed_version(signature->trusted_comment, offered_version, require_signed_version);
  if (!bound)
    return std::unexpected(
        std::visit([](auto e) -> UpdateSignatureError { return e; }, std::move(bound.error())));
  return {};
}

}  // namespace harrowick
