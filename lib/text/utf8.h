#pragma once

#include <string>
#include <string_view>

namespace harrowick {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the bytes as UTF-8, writing U+FFFD for each maximal invalid subsequence
// (the replacement rule of the WHATWG Encoding Standard).
std::string utf8_lossy(std::string_view bytes);

}  // namespace harrowick
