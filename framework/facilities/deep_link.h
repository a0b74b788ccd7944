#pragma once

// The "deep-link" (URL-scheme) facility: keeps the links the program was opened with and
// announces each new one with the event "deep-link://new-url". It never registers a scheme with
// the system; packaging does that.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "lib/url/url.h"

namespace harrowick::framework {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The "desktop" section of the facility's settings: one group of schemes, or a list of groups.
struct DeepLinkDesktopConfig {
  std::vector<std::vector<std::string>> scheme_groups;
};

// Reads {"desktop": {"schemes": [...]}} or {"desktop": [{"schemes": [...]}, ...]}; no settings
// or no "desktop" key means no desktop configuration.
std::expected<std::optional<DeepLinkDesktopConfig>, std::string> parse_deep_link_settings(
    const Json* settings);

// What a link listener is given: the links that just became current, in their order.
using DeepLinkListener = std::function<void(const std::vector<Url>& links)>;

// The facility's state in the application's state registry.
class DeepLinkState {
 public:
  explicit DeepLinkState(std::optional<DeepLinkDesktopConfig> desktop)
      : desktop_(std::move(desktop)) {}

  const std::optional<DeepLinkDesktopConfig>& desktop() const { return desktop_; }
  bool is_configured_scheme(std::string_view scheme) const;

  // A copy of the current links (nothing before the first link).
  std::optional<std::vector<Url>> current_links() const;

  void listen(DeepLinkListener listener);

  // Replaces the current links with `link` and announces them, all under the lock: to each
  // listener as they are, then as the event "deep-link://new-url", whose payload is the JSON
  // array of their texts. The listeners run inside and must not read the current links.
  void replace_and_emit(const ApplicationHandle& app, Url link);

 private:
  std::optional<DeepLinkDesktopConfig> desktop_;
  mutable std::mutex lock_;
  std::optional<std::vector<Url>> current_;
  std::mutex listeners_lock_;
  std::vector<std::shared_ptr<const DeepLinkListener>> listeners_;
};

std::optional<std::vector<Url>> current_deep_links(const DeepLinkState& state);

// Takes the link of a command line made of the program and exactly one argument, when that
// argument is a URL of a configured scheme: stores it and announces it. Anything else does
// nothing. Also does nothing when the facility's state is missing.
void handle_deep_link_arguments(const ApplicationHandle& app, const CommandLine& command_line);

// Registers a listener for the links that arrive later. The state look-up stops the program
// when the facility is missing.
void listen_deep_link_event(const ApplicationHandle& app, DeepLinkListener listener);

class DeepLinkFacility final : public Facility {
 public:
  std::string name() const override { return "deep-link"; }
  // Registers the state, then takes the program's own command line.
  std::expected<void, std::string> setup(const ApplicationHandle& app,
                                         const Json* settings) override;
};

std::unique_ptr<Facility> make_deep_link_facility();

}  // namespace harrowick::framework
