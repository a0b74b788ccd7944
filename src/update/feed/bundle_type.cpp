#include "src/update/feed/bundle_type.h"

#include <string>

namespace harrowick::update {
namespace {

// The packaging step finds the marker by its first 24 bytes and overwrites the last three.
// Volatile, so that the compiler neither folds the reading nor drops the bytes.
volatile const char kPackagingMarker[] = "HARROWICK_BUNDLE_MARKER:NSS";

}  // namespace

std::optional<std::string_view> bundle_type_from_marker(std::string_view marker) {
  if (marker.size() != 27)
    return std::nullopt;
  const std::string_view kind = marker.substr(24);
  if (kind == "DEB")
    return "deb";
  if (kind == "RPM")
    return "rpm";
  if (kind == "APP")
    return "appimage";
  if (kind == "MSI")
    return "msi";
  if (kind == "NSS")
    return "nsis";
  return std::nullopt;
}

std::optional<std::string_view> program_bundle_type() {
  std::string marker;
  for (std::size_t i = 0; i < sizeof kPackagingMarker && kPackagingMarker[i] != '\0'; ++i)
    marker += kPackagingMarker[i];
  return bundle_type_from_marker(marker);
}

}  // namespace harrowick::update
