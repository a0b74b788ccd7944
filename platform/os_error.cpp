#include "platform/os_error.h"

#include <fmt/format.h>

#include "platform/system_error_source.h"

namespace harrowick::platform {

std::string system_error_message(int code) {
  std::string text = raw_system_message(code);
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
  return from_code(last_error_code());
}

}  // namespace harrowick::platform
