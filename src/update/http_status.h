#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harrowick::update {

// The reason phrase of a status code, or nothing for a code without one.
std::optional<std::string_view> status_reason_phrase(std::uint16_t status);

// The code in decimal, one blank and its reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of the phrase.
std::string status_text(std::uint16_t status);

}  // namespace harrowick::update
