#pragma once

#include <optional>
#include <string>

namespace harrowick::platform {

// An operating-system error. Its text is the system's message for the code, trailing white space
// removed, followed by " (os error N)"; for a code the system has no message for, the text that
// stands for it (on Windows "OS Error N (FormatMessageW() returned error M)"); for an error made
// from a message, that message alone.
class OsError {
 public:
  static OsError from_code(int code);
  static OsError from_message(std::string message);
  // The calling thread's last error (errno).
  static OsError last();

  std::optional<int> code() const { return code_; }
  const std::string& text() const { return text_; }

  friend bool operator==(const OsError&, const OsError&) = default;

 private:
  OsError(std::optional<int> code, std::string text) : code_(code), text_(std::move(text)) {}

  std::optional<int> code_;
  std::string text_;
};

// The system's message for an error code, trailing white space removed; for a code without one,
// the text that stands for it.
std::string system_error_message(int code);

}  // namespace harrowick::platform
