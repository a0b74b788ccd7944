// The decoder accepts only canonical text: whatever it accepts must encode back to the input.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = harrowick::base64_decode(text);
  if (decoded) {
    if (harrowick::base64_encode(*decoded) != text)
      std::abort();
  } else if (decoded.error().text().empty()) {
    std::abort();
  }
  return 0;
}
