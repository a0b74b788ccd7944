#include "lib/minisign/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "lib/base64/base64.h"

namespace harrowick {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;

std::unexpected<MinisignError> refuse(MinisignError::Reason reason) {
  return std::unexpected(MinisignError{reason});
}

// Reads lines one at a time, so that lines beyond those asked for are never looked at.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> next() {
    if (done_ || rest_.empty())
      return std::nullopt;
    std::string_view line;
    const std::size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The line's bytes when it is canonical base64 of exactly `size` bytes.
std::optional<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto decoded = base64_decode(line);
  if (!decoded || decoded->size() != size)
    return std::nullopt;
  return std::move(*decoded);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

}  // namespace

std::string MinisignError::text() const {
  switch (reason) {
    case Reason::InvalidEncoding:
      return "Invalid encoding in minisign data";
    case Reason::UnsupportedAlgorithm:
      return "This signature algorithm is not supported by this implementation";
    case Reason::DifferentKey:
      return "The signature was created with a different key than the one provided";
    case Reason::VerificationFailed:
      return "The signature verification failed";
  }
  return {};
}

std::expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view text) {
  LineReader lines(text);
  const auto comment = lines.next();
  const auto key_line = lines.next();
  if (!comment || !key_line)
    return refuse(MinisignError::Reason::InvalidEncoding);
  const auto bytes = decode_exact(*key_line, kPublicKeyBytes);
  if (!bytes)
    return refuse(MinisignError::Reason::InvalidEncoding);
  const std::string_view b = *bytes;
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D'))
    return refuse(MinisignError::Reason::UnsupportedAlgorithm);
  MinisignPublicKey key;
  copy_bytes(key.algorithm, b.substr(0, 2));
  copy_bytes(key.key_id, b.substr(2, 8));
  copy_bytes(key.key, b.substr(10, 32));
  return key;
}

std::expected<MinisignSignature, MinisignError> parse_signature(std::string_view text) {
  LineReader lines(text);
  const auto comment = lines.next();
  const auto signature_line = lines.next();
  const auto trusted_line = lines.next();
  const auto global_line = lines.next();
  if (!comment || !signature_line || !trusted_line || !global_line)
    return refuse(MinisignError::Reason::InvalidEncoding);
  const auto bytes = decode_exact(*signature_line, kSignatureBytes);
  const auto global = decode_exact(*global_line, kGlobalSignatureBytes);
  if (!bytes || !global || !trusted_line->starts_with(kTrustedCommentPrefix))
    return refuse(MinisignError::Reason::InvalidEncoding);
  const std::string_view b = *bytes;
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D'))
    return refuse(MinisignError::Reason::UnsupportedAlgorithm);
  MinisignSignature signature;
  signature.prehashed = b[1] == 'D';
  copy_bytes(signature.key_id, b.substr(2, 8));
  copy_bytes(signature.signature, b.substr(10, 64));
  signature.trusted_comment = trusted_line->substr(kTrustedCommentPrefix.size());
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::expected<void, MinisignError> verify(const SodiumFunctions& sodium,
                                          const MinisignPublicKey& public_key,
                                          const MinisignSignature& signature,
                                          std::span<const std::uint8_t> data) {
  if (signature.key_id != public_key.key_id)
    return refuse(MinisignError::Reason::DifferentKey);

  int verified;
  if (signature.prehashed) {
    // BLAKE2b-512 of the data, read in place.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    if (sodium.generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0)
      return refuse(MinisignError::Reason::VerificationFailed);
    verified = sodium.sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                           public_key.key.data());
  } else {
    verified = sodium.sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           public_key.key.data());
  }
  if (verified != 0)
    return refuse(MinisignError::Reason::VerificationFailed);

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (sodium.sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), public_key.key.data()) != 0)
    return refuse(MinisignError::Reason::VerificationFailed);
  return {};
}

}  // namespace harrowick
