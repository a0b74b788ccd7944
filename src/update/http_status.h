#pragma once

// The reason phrases of HTTP status codes, as the updater names a refused answer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace harrowick::update {

// The registered reason phrase of `status`, or nothing for a code without one.
std::optional<std::string_view> status_reason_phrase(std::uint16_t status);

}  // namespace harrowick::update
