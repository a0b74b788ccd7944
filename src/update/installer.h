#pragma once

#include <cstdint>
#include <vector>

#include "src/update/offered_update.h"
#include "src/update/update_error.h"

namespace harrowick::update {

// Writes the verified package out, runs the before-exit hook and starts its installer. A
// successful start ends the process with exit code 0, so this returns only with the error
// that stopped it: InvalidPackageFormat, ArchiveInvalid, InstallerNotInArchive, IoFailure.
UpdateError install_update(const OfferedUpdate& update, const std::vector<std::uint8_t>& package);

}  // namespace harrowick::update
