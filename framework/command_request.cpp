#include "framework/command_request.h"

#include <fmt/core.h>

namespace harrowick::framework {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::expected<CommandRequest, std::string> parse_command_request(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object())
    return std::unexpected("request is not a JSON object");
  const auto cmd = json.find("cmd");
  const auto id = json.find("id");
  const auto key = json.find("key");
  if (cmd == json.end() || !cmd->is_string())
    return std::unexpected("request has no command");
  if (id == json.end() || !id->is_number_unsigned())
    return std::unexpected("request has no id");
  if (key == json.end() || !key->is_string())
    return std::unexpected("request has no key");
  CommandRequest request;
  request.command = cmd->get<std::string>();
  request.id = id->get<std::uint64_t>();
  request.key = key->get<std::string>();
  if (const auto args = json.find("args"); args != json.end())
    request.args = *args;
  else
    request.args = nlohmann::json::object();
  return request;
}

CommandAnswer answer_command_request(const CommandRequest& request, const RequestOrigin& origin,
                                     const AccessAuthority& authority,
                                     std::string_view webview_label, std::string_view window_label,
                                     const CommandTargets& targets) {
  const std::string& command = request.command;
  const bool prefixed = command.starts_with(kPluginPrefix);
  const bool check_applies =
      prefixed || origin.kind == RequestOrigin::Kind::Remote || authority.app_command_check();
  if (check_applies) {
    const auto grants = authority.resolve_access(command, origin, webview_label, window_label);
    if (command != kChannelFetchCommand && !grants)
      return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
  }

  if (command == kChannelFetchCommand)
    return targets.channel_fetch(request.args);
  if (!prefixed)
    return std::unexpected(fmt::format("Command {} not found", command));

  const std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view name =
      bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  if (!targets.facility_exists(plugin))
    return std::unexpected(fmt::format("plugin {} not found", plugin));
  if (auto answer = targets.facility_command(plugin, name, request.args))
    return std::move(*answer);
  return std::unexpected(fmt::format("Command {} not found", command));
}

std::string command_reply_json(std::uint64_t id, const CommandAnswer& answer) {
  nlohmann::json reply = {{"id", id}, {"ok", answer.has_value()}};
  if (answer)
    reply["value"] = *answer;
  else
    reply["error"] = answer.error();
  return reply.dump();
}

}  // namespace harrowick::framework
