#pragma once

#include <expected>
#include <string_view>

#include "framework/context.h"
#include "lib/semver/semver.h"

namespace harrowick::context {

inline constexpr std::string_view kPackageAuthors = "";
inline constexpr std::string_view kPackageDescription =
    "Harrowick desktop app: the studio in its own window";
inline constexpr std::string_view kPackageName = "harrowick-desktop";

// The package details with the version parsed from `version_text`; the parse error when it is
// not a semantic version.
std::expected<framework::PackageDetails, SemverError> make_package_details(
    std::string_view version_text);

}  // namespace harrowick::context
