#include "platform/os_error.h"

#include <fmt/format.h>

#include "platform/system_error_source.h"

namespace harrowick::platform {
namespace {

// The length of the UTF-8 white-space character (Unicode's White_Space property) that ends
// `text`, or 0.
std::size_t trailing_white_space(std::string_view text) {
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (text.empty())
    return 0;
  if (std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos)
    return 1;
  for (std::string_view space : kWide) {
    if (text.ends_with(space))
      return space.size();
  }
  return 0;
}

std::string without_trailing_white_space(std::string text) {
  while (const std::size_t n = trailing_white_space(text))
    text.resize(text.size() - n);
  return text;
}

}  // namespace

std::string os_error_text(int code, std::expected<std::string, std::string> message) {
  if (!message)
    return std::move(message.error());
  return fmt::format("{} (os error {})", without_trailing_white_space(std::move(*message)), code);
}

std::string system_error_message(int code) {
  auto message = raw_system_message(code);
  return message ? without_trailing_white_space(std::move(*message)) : std::move(message.error());
}

OsError OsError::from_code(int code) {
  return OsError(code, os_error_text(code, raw_system_message(code)));
}

OsError OsError::from_message(std::string message) {
  return OsError(std::nullopt, std::move(message));
}

OsError OsError::last() {
  return from_code(last_error_code());
}

}  // namespace harrowick::platform
