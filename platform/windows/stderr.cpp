#include <windows.h>

#include <algorithm>

#include "platform/raw_stderr.h"

namespace harrowick::platform {

std::expected<void, int> write_stderr_bytes(std::string_view bytes) noexcept {
  // A GUI program started from the desktop has no standard error at all.
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return {};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + written, chunk, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_INVALID_HANDLE)
        return {};
      return std::unexpected(static_cast<int>(error));
    }
    written += n;
  }
  return {};
}

}  // namespace harrowick::platform
