#include "platform/stderr.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace harrowick::platform {
namespace {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::expected<void, OsError> write_stderr_line(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');

  std::lock_guard guard(stderr_lock());
  std::size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + written, whole.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EBADF)
        return {};  // no standard error: the line is lost, no error
      return std::unexpected(OsError::last());
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

void fatal_stop(std::string_view message) {
  (void)write_stderr_line(message);
  ::_exit(kFatalExitCode);
}

void fatal_stop(std::string_view message, std::string_view cause) {
  std::string line(message);
  line += ": ";
  line += cause;
  fatal_stop(line);
}

}  // namespace harrowick::platform
