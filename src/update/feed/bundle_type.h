#pragma once

// The kind of package the program ships in ("bundle type"), which the feed address and the
// package keys name. It is read from the program's packaging marker: a constant of 27 bytes
// whose last three bytes the packaging step overwrites in the built program.

#include <optional>
#include <string_view>

namespace harrowick::update {

// The bundle type that a marker names ("deb", "rpm", "appimage", "msi", "nsis"), or none when
// the marker is not 27 bytes long or its last three bytes name no known kind.
std::optional<std::string_view> bundle_type_from_marker(std::string_view marker);

// The program's own bundle type, from its marker as it stands in the running program.
std::optional<std::string_view> program_bundle_type();

}  // namespace harrowick::update
