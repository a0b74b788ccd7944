// Any text read as a public-key file: no crash, no read past the input, and an accepted key
// written back as a key line reads as the same key.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/base64/base64.h"
#include "lib/minisign/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = harrowick::parse_public_key(text);
  if (!key)
    return 0;
  std::string bytes(key->algorithm.begin(), key->algorithm.end());
  bytes.append(key->key_id.begin(), key->key_id.end());
  bytes.append(key->key.begin(), key->key.end());
  auto again = harrowick::parse_public_key("c\n" + harrowick::base64_encode(bytes));
  if (!again || again->key != key->key || again->key_id != key->key_id)
    std::abort();
  return 0;
}
