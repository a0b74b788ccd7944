#pragma once

// The binding between a signature and a release: a trusted comment may name the version it
// was signed for, and a feed that announces another version is not believed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace harrowick {

struct SignedVersionMismatch {
  std::string signed_version;   // the rest of the "version:" field, as it stood
  std::string offered_version;  // the version the feed announced
  friend bool operator==(const SignedVersionMismatch&, const SignedVersionMismatch&) = default;
  std::string text() const;
};

struct SignedVersionMissing {
  friend bool operator==(const SignedVersionMissing&, const SignedVersionMissing&) = default;
  std::string text() const;
};

using VersionBindingError = std::variant<SignedVersionMismatch, SignedVersionMissing>;

// The rest of the first tab-separated field that begins with "version:" (case as written).
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment);

// Leading "v" letters removed from both, then all five parts compared when both parse as
// semantic versions; otherwise the texts as given must be equal byte for byte.
bool signed_version_matches(std::string_view signed_version, std::string_view offered_version);

// Run only on a trusted comment that its global signature has covered.
std::expected<void, VersionBindingError> check_signed_version(std::string_view trusted_comment,
                                                              std::string_view offered_version,
                                                              bool require_signed_version);

}  // namespace harrowick
