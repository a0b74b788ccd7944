#pragma once

// The user's own Internet settings (on Windows the per-user key
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings"), from which the system proxy is
// partly taken. Read afresh at every use; nothing is cached.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace harrowick::platform {

// A stored value: a 4-byte number, an 8-byte number, a text, or something else.
struct OtherValue {
  friend bool operator==(const OtherValue&, const OtherValue&) = default;
};
using SettingValue = std::variant<std::uint32_t, std::uint64_t, std::string, OtherValue>;

class InternetSettings {
 public:
  virtual ~InternetSettings() = default;
  // The value stored under `name`, or nothing when there is none.
  virtual std::optional<SettingValue> value(std::string_view name) const = 0;
};

// The current user's settings, or nullptr when the user has none (always so on Linux).
std::unique_ptr<InternetSettings> open_user_internet_settings();

}  // namespace harrowick::platform
