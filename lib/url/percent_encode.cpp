#include "lib/url/percent_encode.h"

#include <cstring>

namespace harrowick::url_detail {

void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Copy the longest run that needs no encoding in one go.
    const char* run = p;
    while (p < end && !in_encode_set(*p, set))
      ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end)
      break;
    const auto b = static_cast<std::uint8_t>(*p++);
    const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escaped, 3);
  }
}

void percent_decode(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const void* found = std::memchr(text.data() + i, '%', text.size() - i);
    const std::size_t pct =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
              : text.size();
    out.append(text.substr(i, pct - i));
    if (pct == text.size())
      break;
    const int hi = pct + 1 < text.size() ? hex_value(text[pct + 1]) : -1;
    const int lo = pct + 2 < text.size() ? hex_value(text[pct + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i = pct + 3;
    } else {
      out.push_back('%');
      i = pct + 1;
    }
  }
}

}  // namespace harrowick::url_detail
