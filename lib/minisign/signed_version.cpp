/*
 * Binds a signature to a release version. signed_version_field pulls the version out of a
 * signature's tab-separated trusted comment, and signed_version_matches compares it with the
 * version a feed announced. check_signed_version joins the two under the require flag and returns
 * either success or one of two error values, whose text() gives the message for the user.
 */
#include "lib/minisign/signed_version.h"

#include "lib/semver/semver.h"

namespace harrowick {

std::string SignedVersionMismatch::text() const {
  return "The update was signed for version " + signed_version +
         " but the update endpoint announced version " + offered_version +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

std::string SignedVersionMissing::text() const {
  return "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`.";
}

std::optional<std::string_view> signed_version_field(std::string_view trusted_comment) {
  constexpr std::string_view kPrefix = "version:";
  // Walks the fields one tab at a time. For "timestamp:1\tversion:v1.2.0" the second field gives
  // "v1.2.0", and a bare "version:" gives an empty view that still counts as present.
  for (;;) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(kPrefix))
      return field.substr(kPrefix.size());
    if (tab == std::string_view::npos)
      return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

bool signed_version_matches(std::string_view signed_version, std::string_view offered_version) {
  const auto a = parse_version(strip_leading_v(signed_version));
  const auto b = parse_version(strip_leading_v(offered_version));
  if (a && b)
    return *a == *b;
  // Reached when either side fails to parse as a semantic version. "v1.2.3" matches "1.2.3"
  // through the parse, but "v1.2" and "1.2" are compared as written and differ.
  return signed_version == offered_version;
}

std::expected<void, VersionBindingError> check_signed_version(std::string_view trusted_comment,
                                                              std::string_view offered_version,
                                                              bool require_signed_version) {
  const auto signed_version = signed_version_field(trusted_comment);
  // An absent field passes unless the caller demands one.
  if (!signed_version) {
    if (require_signed_version)
      return std::unexpected(SignedVersionMissing{});
    return {};
  }
  if (!signed_version_matches(*signed_version, offered_version))
    return std::unexpected(
        SignedVersionMismatch{std::string(*signed_version), std::string(offered_version)});
  return {};
}

}  // namespace harrowick
