#pragma once

// The check of the update feed: asks the feed addresses for the newest release and, when it
// counts as an update, picks this program's package entry.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "lib/semver/semver.h"
#include "lib/url/url.h"
#include "src/update/errors.h"
#include "src/update/feed/release_record.h"
#include "src/update/http/request_settings.h"

namespace harrowick::update {

// The architecture text of the feed address and the package keys.
inline constexpr const char* kUpdaterArch = "x86_64";

// What the check reads of the updater of its cycle.
struct FeedQuery {
  std::vector<Url> endpoints;
  Version current_version;
  // Replaces the check's own target text and package keys when set.
  std::optional<std::string> target_override;
  RequestSettings requests;
  TransportRelaxations transport;
  // The check's own rule (a higher version) when null.
  std::shared_ptr<const VersionComparator> version_comparator;
};

// The release the feed offers, with the package entry chosen for this program.
struct OfferedRelease {
  std::string version;  // the release's version text, without leading "v"
  Url download_url;
  std::string signature;  // base64 text of the minisign signature file
};

// Asks the feed addresses in order. Nothing (std::nullopt) when no newer release is offered.
// Errors: BadAddress, HttpFailure, ReleaseJson, NoRelease, PlatformMissing,
// FallbackPlatformsMissing.
asio::awaitable<std::expected<std::optional<OfferedRelease>, UpdateError>> check_feed(
    FeedQuery query);

}  // namespace harrowick::update
