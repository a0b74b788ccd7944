#include "framework/invoke_key.h"

#include <array>
#include <cstdint>

#include "platform/random.h"

namespace harrowick::framework {

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    key.push_back(kHex[byte >> 4]);
    key.push_back(kHex[byte & 0x0f]);
  }
  return key;
}

}  // namespace harrowick::framework
