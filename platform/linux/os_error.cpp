#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace harrowick::platform {

std::string system_error_message(int code) {
  char buffer[512];
  // GNU strerror_r: returns a pointer that may or may not be `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

OsError OsError::from_code(int code) {
  return OsError(code, fmt::format("{} (os error {})", system_error_message(code), code));
}

OsError OsError::from_message(std::string message) {
  return OsError(std::nullopt, std::move(message));
}

OsError OsError::last() {
  return from_code(errno);
}

}  // namespace harrowick::platform
