#include "platform/sodium_library.h"

namespace harrowick::platform {

// libsodium is linked into the program here.
std::expected<const SodiumFunctions*, std::string> sodium_library() {
  static const std::expected<SodiumFunctions, std::string> linked =
      []() -> std::expected<SodiumFunctions, std::string> {
    if (::sodium_init() < 0)
      return std::unexpected("libsodium did not initialise");
    return SodiumFunctions{&::sodium_init, &::crypto_generichash, &::crypto_sign_verify_detached};
  }();
  if (!linked)
    return std::unexpected(linked.error());
  return &*linked;
}

}  // namespace harrowick::platform
