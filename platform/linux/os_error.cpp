#include <cerrno>
#include <cstring>

#include "platform/system_error_source.h"

namespace harrowick::platform {

int last_error_code() {
  return errno;
}

std::expected<std::string, std::string> raw_system_message(int code) {
  char buffer[512];
  // GNU strerror_r: returns a pointer that may or may not be `buffer`, and a text for every code.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return message ? message : "";
}

}  // namespace harrowick::platform
