#pragma once

// The check of the update feed, and the offered update it hands to the download, the
// signature check and the installer start.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "lib/url/url.h"
#include "src/update/errors.h"
#include "src/update/http/request_settings.h"
#include "src/update/settings.h"
#include "src/update/updater.h"

namespace harrowick::update {

// The offered release. The updater that offered it stays shared with it: the later steps of
// the cycle read its settings, request settings and installer hand-over there. It lives until
// the end of its cycle.
struct OfferedUpdate {
  std::string version;  // the release's version text, without leading "v"
  Url download_url;
  std::string signature;  // base64 text of the minisign signature file
  // Never null.
  std::shared_ptr<const UpdaterInstance> updater = std::make_shared<const UpdaterInstance>();
};

// Asks the feed addresses in order. Nothing (std::nullopt) when no newer release is offered;
// an offered update shares `updater`.
// Errors: BadAddress, HttpFailure, ReleaseJson, NoRelease, PlatformMissing,
// FallbackPlatformsMissing.
asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_for_update(
    std::shared_ptr<const UpdaterInstance> updater);

}  // namespace harrowick::update
