// Placeholder until the installer start lands: no package format is known.
#include "src/update/installer.h"

namespace harrowick::update {

UpdateError install_update(const OfferedUpdate& update, const std::vector<std::uint8_t>& package) {
  (void)update;
  (void)package;
  return UpdateError::invalid_package_format();
}

}  // namespace harrowick::update
