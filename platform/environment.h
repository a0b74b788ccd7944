#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace harrowick::platform {

struct EnvAbsent {};
struct EnvNotUnicode {};
using EnvValue = std::variant<EnvAbsent, EnvNotUnicode, std::string>;

// One environment variable: its text, absent, or present but not valid UTF-8.
EnvValue read_env_var(std::string_view name);

// The text of a variable that is present and valid UTF-8, else nothing.
std::optional<std::string> env_text(std::string_view name);

}  // namespace harrowick::platform
