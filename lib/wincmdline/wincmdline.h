#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harrowick {

// Splits the parameter part of a Windows command line (everything after the program name)
// into arguments the way CommandLineToArgvW does for every argument but the first:
// - blanks and tabs outside quotes separate arguments;
// - 2n backslashes before a double quote give n backslashes, and the quote opens or closes
//   a quoted part; 2n + 1 backslashes before it give n backslashes and a literal quote;
// - backslashes anywhere else are literal;
// - inside a quoted part, two double quotes give one literal quote and close the part.
// Works on bytes: every character that matters is ASCII, which UTF-8 never uses inside a
// multi-byte sequence, so any other byte passes through unchanged.
std::vector<std::string> split_windows_command_line(std::string_view parameters);

}  // namespace harrowick
