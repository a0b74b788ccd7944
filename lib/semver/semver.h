#pragma once

// Semantic Versioning 2.0.0: strict parse, format, equality and precedence.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace harrowick {

struct SemverError {
  std::string message;  // the parser's description of what is wrong
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build-metadata identifiers, in order

  // Equal when all five parts are equal (identifiers as exact texts).
  friend bool operator==(const Version&, const Version&) = default;
};

// Strict: three numeric parts without leading zeros, optional "-" pre-release, optional
// "+" build metadata.
std::expected<Version, SemverError> parse_version(std::string_view text);

// major.minor.patch, then "-" and the pre-release, then "+" and the build metadata.
std::string format_version(const Version& version);

// Semantic Versioning precedence, with the build metadata compared as a last key.
// Two versions compare equal only when they are == (build "1" ranks below "01").
std::strong_ordering compare_versions(const Version& a, const Version& b);

// The updater's default decision: the offered release is newer only when it ranks strictly
// above the running version.
bool release_is_newer(const Version& current, const Version& offered);

// The version text as it goes into a feed address: control bytes, 0x7F, bytes above 0x7F and
// "+" written as "%" and two upper-case hexadecimal digits.
std::string percent_encoded_version_text(const Version& version);

// The text without its leading lower-case "v" letters (any number of them), as release
// versions and signed versions are written.
std::string_view strip_leading_v(std::string_view text);

}  // namespace harrowick
