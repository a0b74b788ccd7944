#include "framework/facilities/deep_link.h"

namespace harrowick::framework {
namespace {

std::expected<std::vector<std::string>, std::string> parse_scheme_group(const Json& group) {
  if (!group.is_object())
    return std::unexpected("\"desktop\" entries must be objects");
  const auto schemes = group.find("schemes");
  if (schemes == group.end() || !schemes->is_array())
    return std::unexpected("\"schemes\" must be an array of strings");
  std::vector<std::string> result;
  for (const auto& scheme : *schemes) {
    if (!scheme.is_string())
      return std::unexpected("\"schemes\" must be an array of strings");
    result.push_back(scheme.get<std::string>());
  }
  return result;
}

}  // namespace

std::expected<std::optional<DeepLinkDesktopConfig>, std::string> parse_deep_link_settings(
    const Json* settings) {
  if (settings == nullptr || settings->is_null())
    return std::optional<DeepLinkDesktopConfig>();
  if (!settings->is_object())
    return std::unexpected("settings must be an object");
  const auto desktop = settings->find("desktop");
  if (desktop == settings->end() || desktop->is_null())
    return std::optional<DeepLinkDesktopConfig>();
  DeepLinkDesktopConfig config;
  if (desktop->is_array()) {
    for (const auto& group : *desktop) {
      auto schemes = parse_scheme_group(group);
      if (!schemes)
        return std::unexpected(schemes.error());
      config.scheme_groups.push_back(std::move(*schemes));
    }
  } else {
    auto schemes = parse_scheme_group(*desktop);
    if (!schemes)
      return std::unexpected(schemes.error());
    config.scheme_groups.push_back(std::move(*schemes));
  }
  return std::optional<DeepLinkDesktopConfig>(std::move(config));
}

bool DeepLinkState::is_configured_scheme(std::string_view scheme) const {
  if (!desktop_)
    return false;
  for (const auto& group : desktop_->scheme_groups) {
    for (const auto& configured : group) {
      if (scheme == configured)
        return true;
    }
  }
  return false;
}

std::optional<std::vector<Url>> DeepLinkState::current_links() const {
  std::lock_guard guard(lock_);
  return current_;
}

void DeepLinkState::listen(DeepLinkListener listener) {
  std::lock_guard guard(listeners_lock_);
  listeners_.push_back(std::make_shared<const DeepLinkListener>(std::move(listener)));
}

void DeepLinkState::replace_and_emit(const ApplicationHandle& app, Url link) {
  std::lock_guard guard(lock_);
  current_ = std::vector<Url>{std::move(link)};
  std::vector<std::shared_ptr<const DeepLinkListener>> listeners;
  {
    // Copied, so that a listener may itself listen.
    std::lock_guard listening(listeners_lock_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners)
    (*listener)(*current_);
  Json payload = Json::array();
  for (const auto& url : *current_)
    payload.push_back(url.as_str());
  (void)app.emit(kDeepLinkEvent, payload);
}

std::optional<std::vector<Url>> current_deep_links(const DeepLinkState& state) {
  return state.current_links();
}

void handle_deep_link_arguments(const ApplicationHandle& app, const CommandLine& command_line) {
  const auto state = app.try_state<DeepLinkState>();
  if (!state || !state->desktop())
    return;
  if (command_line.args.size() != 2 || !command_line.argument_url)
    return;
  // The parser has lowered the scheme already, so "HARROWICK:" matches "harrowick".
  if (!state->is_configured_scheme(command_line.argument_url->scheme()))
    return;
  state->replace_and_emit(app, *command_line.argument_url);
}

void listen_deep_link_event(const ApplicationHandle& app, DeepLinkListener listener) {
  app.state<DeepLinkState>()->listen(std::move(listener));
}

std::expected<void, std::string> DeepLinkFacility::setup(const ApplicationHandle& app,
                                                         const Json* settings) {
  auto desktop = parse_deep_link_settings(settings);
  if (!desktop)
    return std::unexpected(desktop.error());
  app.manage(std::make_shared<DeepLinkState>(std::move(*desktop)));
  handle_deep_link_arguments(app, *app.state<EnvironmentRecord>());
  return {};
}

std::unique_ptr<Facility> make_deep_link_facility() {
  return std::make_unique<DeepLinkFacility>();
}

}  // namespace harrowick::framework
