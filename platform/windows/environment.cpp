#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace harrowick::platform {

EnvValue read_env_var(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // An empty variable also answers 0, but leaves the last error alone.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return EnvAbsent{};
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    // Too small: `length` is the size needed, terminating zero included.
    value.assign(length, L'\0');
  }
  auto text = from_wide(value);
  if (!text)
    return EnvNotUnicode{};
  return std::move(*text);
}

}  // namespace harrowick::platform
