#include "context/package_details.h"

#include "context/application_settings.h"

namespace harrowick::context {

std::expected<framework::PackageDetails, SemverError> make_package_details(
    std::string_view version_text) {
  std::string name(kProductName);
  auto version = parse_version(version_text);
  if (!version)
    return std::unexpected(std::move(version.error()));
  return framework::PackageDetails{std::move(name), std::move(*version), kPackageAuthors,
                                   kPackageDescription, kPackageName};
}

}  // namespace harrowick::context
