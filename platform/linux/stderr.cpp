#include <cerrno>

#include <unistd.h>

#include "platform/raw_stderr.h"

namespace harrowick::platform {

std::expected<void, int> write_stderr_bytes(std::string_view bytes) noexcept {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EBADF)
        return {};  // no standard error: the bytes are lost, no error
      return std::unexpected(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

void show_unread_stop(std::string_view) noexcept {
  // A desktop start keeps standard error in the session's log.
}

}  // namespace harrowick::platform
