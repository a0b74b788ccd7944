#pragma once

#include <expected>
#include <optional>

#include <asio/awaitable.hpp>

#include "src/update/offered_update.h"
#include "src/update/update_error.h"
#include "src/update/updater.h"

namespace harrowick::update {

// Asks the feed addresses in order. Nothing (std::nullopt) when no newer release is offered.
// Errors: BadAddress, HttpFailure, ReleaseJson, NoRelease, PlatformMissing,
// FallbackPlatformsMissing.
asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_for_update(
    const UpdaterInstance& updater);

}  // namespace harrowick::update
