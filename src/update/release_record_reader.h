#pragma once

// Reads a release record from a parsed feed document: an object, or an array of six elements
// (version, notes, pub_date, platforms, url, signature). The first fault ends the reading and
// its message is the error's text.

#include <expected>

#include <nlohmann/json.hpp>

#include "src/update/release_record.h"
#include "src/update/update_error.h"

namespace harrowick::update {

std::expected<ReleaseRecord, JsonReaderError> read_release_record(const nlohmann::json& document);

}  // namespace harrowick::update
