#include "src/shell/addresses.h"

#include <variant>

namespace harrowick::shell {

std::expected<Url, UrlError> resolve_studio_address(const platform::EnvValue& override_value,
                                                    std::string_view default_url) {
  // Absent or not Unicode: nothing to try. There is deliberately no test for emptiness.
  if (const auto* text = std::get_if<std::string>(&override_value)) {
    if (auto studio = parse_url(*text))
      return std::move(*studio);
  }
  return parse_url(default_url);
}

Url resolve_start_address(const Url& studio_address, const framework::CommandLine& command_line) {
  const auto& candidate = command_line.argument_url;
  if (!candidate || !(url_origin(*candidate) == url_origin(studio_address)))
    return studio_address;
  return *candidate;
}

}  // namespace harrowick::shell
