// Any text read as a signature file and, when it reads, verified over the input itself with a
// fixed key (same key identifier, so the cryptographic paths run): no crash, no read past the
// input, and never an acceptance.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/minisign/linked_sodium.h"
#include "lib/minisign/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto signature = harrowick::parse_signature(text);
  if (!signature)
    return 0;
  harrowick::MinisignPublicKey key;
  key.algorithm = {'E', 'd'};
  key.key_id = signature->key_id;
  for (std::size_t i = 0; i < key.key.size(); ++i)
    key.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (harrowick::verify(harrowick::linked_sodium(), key, *signature, {data, size}))
    std::abort();  // a forged Ed25519 signature
  return 0;
}
