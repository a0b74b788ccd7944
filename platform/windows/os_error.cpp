#include <windows.h>

#include <fmt/format.h>

#include "platform/system_error_source.h"
#include "platform/windows/message_table.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {

int last_error_code() {
  return static_cast<int>(::GetLastError());
}

std::expected<std::string, std::string> message_table_text(int code, void* module) {
  wchar_t buffer[kMaxMessageUnits];
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      ::FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, module, static_cast<DWORD>(code), 0,
                       buffer, kMaxMessageUnits, nullptr);
  if (length == 0) {
    return std::unexpected(
        fmt::format("OS Error {} (FormatMessageW() returned error {})", code, ::GetLastError()));
  }
  return from_wide_lossy(std::wstring_view(buffer, length));
}

std::expected<std::string, std::string> raw_system_message(int code) {
  return message_table_text(code, nullptr);
}

}  // namespace harrowick::platform
