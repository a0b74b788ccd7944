#include "platform/stderr.h"

#include <mutex>
#include <string>

#include "platform/process.h"
#include "platform/raw_stderr.h"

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
  if (auto written = write_stderr_bytes(whole); !written)
    return std::unexpected(OsError::from_code(written.error()));
  return {};
}

void fatal_stop(std::string_view message) {
  (void)write_stderr_line(message);
  show_unread_stop(message);
  exit_process(kFatalExitCode);
}

void fatal_stop(std::string_view message, std::string_view cause) {
  std::string line(message);
  line += ": ";
  line += cause;
  fatal_stop(line);
}

}  // namespace harrowick::platform
