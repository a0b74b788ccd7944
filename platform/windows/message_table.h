#pragma once

#include <expected>
#include <string>

namespace harrowick::platform {

// The longest message read from a message table, in UTF-16 units with the terminating zero; a
// longer one counts as no message.
inline constexpr unsigned kMaxMessageUnits = 2048;

// The message for `code` in the message table of `module`, or of the system when `module` is
// null (FormatMessageW, inserts left as they stand, no particular language), trailing white space
// and all. Without one, the text "OS Error {code} (FormatMessageW() returned error {error})".
std::expected<std::string, std::string> message_table_text(int code, void* module);

}  // namespace harrowick::platform
