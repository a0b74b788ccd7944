#include "platform/internet_settings.h"

#include <windows.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

constexpr wchar_t kSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A stored value as its type was written: a 4-byte number, an 8-byte number, a text, or
// something else (binary data, a number of the wrong length).
struct OtherValue {};
using StoredValue = std::variant<std::uint32_t, std::uint64_t, std::string, OtherValue>;

class SettingsKey {
 public:
  explicit SettingsKey(HKEY key) : key_(key) {}
  ~SettingsKey() { ::RegCloseKey(key_); }
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // The value stored under `name`, or nothing when there is none.
  std::optional<StoredValue> value(const wchar_t* name) const {
    std::vector<BYTE> data(256);
    DWORD type = 0;
    for (;;) {
      DWORD size = static_cast<DWORD>(data.size());
      const LSTATUS status = ::RegQueryValueExW(key_, name, nullptr, &type, data.data(), &size);
      if (status == ERROR_MORE_DATA) {
        data.resize(size);
        continue;
      }
      if (status != ERROR_SUCCESS)
        return std::nullopt;
      data.resize(size);
      break;
    }
    switch (type) {
      case REG_DWORD:
        if (data.size() == 4)
          return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                            std::uint32_t(data[3]) << 24);
        return OtherValue{};
      case REG_QWORD:
        if (data.size() == 8) {
          std::uint64_t value = 0;
          for (int i = 7; i >= 0; --i)
            value = value << 8 | data[static_cast<std::size_t>(i)];
          return value;
        }
        return OtherValue{};
      case REG_SZ:
      case REG_EXPAND_SZ: {
        std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                               data.size() / sizeof(wchar_t));
        // A stored text usually ends with its terminating zero; some writers leave it out.
        while (!text.empty() && text.back() == L'\0')
          text.remove_suffix(1);
        return from_wide_lossy(text);
      }
      default:
        return OtherValue{};
    }
  }

  // A text value; any other type counts as none.
  std::optional<std::string> text(const wchar_t* name) const {
    auto stored = value(name);
    if (auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr)
      return std::move(*text);
    return std::nullopt;
  }

 private:
  HKEY key_;
};

// "ProxyEnable" switches the proxy on as a non-zero number that fits in 32 bits, whichever
// width it was stored with; a text "1" does not.
bool proxy_enabled(const SettingsKey& key) {
  auto stored = key.value(L"ProxyEnable");
  if (!stored)
    return false;
  if (auto* dword = std::get_if<std::uint32_t>(&*stored))
    return *dword != 0;
  if (auto* qword = std::get_if<std::uint64_t>(&*stored))
    return *qword != 0 && *qword < (std::uint64_t{1} << 32);
  return false;
}

}  // namespace

std::optional<UserProxySettings> read_user_proxy_settings() {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &handle) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const SettingsKey key(handle);
  return UserProxySettings{
      .enabled = proxy_enabled(key),
      .server = key.text(L"ProxyServer"),
      .bypass_list = key.text(L"ProxyOverride"),
  };
}

}  // namespace harrowick::platform
