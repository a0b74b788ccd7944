#pragma once

// Page-to-native command requests: reading one from the page bridge and deciding its answer.
// Pure: no GUI, no state beyond what is passed in.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/access_control.h"

namespace harrowick::framework {

// The framework's own command that reads queued channel messages; it passes the access check
// whatever the check answers.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__harrowick_channel__|fetch";

struct CommandRequest {
  std::string command;  // the full request text: "plugin:<name>|<command>" or a bare name
  nlohmann::json args;
  std::uint64_t id = 0;
  std::string key;
};

// Reads {"cmd": text, "args": any, "id": number, "key": text}; any other shape is an error.
std::expected<CommandRequest, std::string> parse_command_request(std::string_view text);

// The answer to a request: a value, or an error text that the page's call is rejected with.
using CommandAnswer = std::expected<nlohmann::json, std::string>;

// What a passing request is handed to. `facility` gets the facility name and the command name
// (the part after "|"), and answers nothing when the facility does not exist (`exists` says so).
struct CommandTargets {
  std::function<bool(std::string_view name)> facility_exists;
  std::function<std::optional<CommandAnswer>(std::string_view name, std::string_view command,
                                             const nlohmann::json& args)>
      facility_command;
  std::function<CommandAnswer(const nlohmann::json& args)> channel_fetch;
};

// Answers a request whose key has already been checked: the access check where it applies
// (always for "plugin:" commands; for bare ones when the origin is remote or the authority
// asks for it), then the handler.
CommandAnswer answer_command_request(const CommandRequest& request, const RequestOrigin& origin,
                                     const AccessAuthority& authority,
                                     std::string_view webview_label, std::string_view window_label,
                                     const CommandTargets& targets);

// The reply that the page bridge hands back to the page: {"id": n, "ok": bool, "value"|"error"}.
std::string command_reply_json(std::uint64_t id, const CommandAnswer& answer);

}  // namespace harrowick::framework
