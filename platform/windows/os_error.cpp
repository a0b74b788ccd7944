#include <windows.h>

#include <fmt/format.h>

#include "platform/system_error_source.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {

int last_error_code() {
  return static_cast<int>(::GetLastError());
}

std::string raw_system_message(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr)
    return fmt::format("Unknown error {}", code);
  std::string text = from_wide_lossy(std::wstring_view(buffer, length));
  ::LocalFree(buffer);
  return text;
}

}  // namespace harrowick::platform
