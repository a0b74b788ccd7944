#pragma once

// The two addresses the shell rests on, settled once at start: the studio address (from the
// environment, else the built-in default) and the start address (argument 1 when it has the
// studio's origin, else the studio address). Unusable inputs fall back silently.

#include <expected>
#include <string>
#include <string_view>

#include "framework/command_line.h"
#include "lib/url/url.h"
#include "platform/environment.h"

namespace harrowick::shell {

inline constexpr std::string_view kStudioUrlVariable = "HARROWICK_STUDIO_URL";

// `override_value` (the variable's value) when it is text that parses as an absolute URL,
// whatever its scheme; an empty text is tried too. Else `default_url`. The error is the
// default's own parse error, which only a broken build can give.
std::expected<Url, UrlError> resolve_studio_address(const platform::EnvValue& override_value,
                                                    std::string_view default_url);

// Only argument 1 of the command line is considered. It becomes the start address when it is
// a URL whose origin equals the studio's; else the studio address does.
Url resolve_start_address(const Url& studio_address, const framework::CommandLine& command_line);

}  // namespace harrowick::shell
