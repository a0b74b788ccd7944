#pragma once

// The release record that the update feed answers with, as far as the updater's version
// comparator needs it. The feed reader fills it in.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/semver/semver.h"
#include "lib/url/url.h"
#include "src/update/errors.h"

namespace harrowick::update {

struct PackageEntry {
  Url url;
  std::string signature;
};

struct ReleaseRecord {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as the feed gave it, checked as an RFC 3339 date-time
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
};

// Answers whether an offered release counts as an update of the running version.
using VersionComparator = std::function<bool(const Version& current, const ReleaseRecord& release)>;

// Reads a release record from a parsed feed document: an object, or an array of six elements
// (version, notes, pub_date, platforms, url, signature). The first fault ends the reading and
// its message is the error's text.
std::expected<ReleaseRecord, JsonReaderError> read_release_record(const nlohmann::json& document);

}  // namespace harrowick::update
