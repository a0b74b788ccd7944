#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace harrowick::update {

// How the update flow's JSON readers name a value of an unexpected type in their messages:
// "null", "boolean `true`", "integer `3`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace harrowick::update
