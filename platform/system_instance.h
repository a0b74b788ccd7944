#pragma once

// The system's side of claim_instance (single_instance.h): the portable claim checks the
// application identifier alike on every system, before it becomes part of a file, socket or
// mutex name, and only then asks the system's body.

#include "platform/single_instance.h"

namespace harrowick::platform {

// claim_instance for an identifier already checked.
std::expected<InstanceClaim, OsError> claim_checked_instance(std::string_view identifier,
                                                             const InstanceHandoff& own,
                                                             HandoffCallback on_handoff,
                                                             const InstanceTiming& timing);

}  // namespace harrowick::platform
