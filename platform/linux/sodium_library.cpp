#include "platform/sodium_library.h"

#include "platform/library_on_first_use.h"

namespace harrowick::platform {

std::expected<const SodiumFunctions*, std::string> sodium_library() {
  return library_on_first_use<SodiumFunctions>(
      HARROWICK_SODIUM_LIBRARY,
      [](const LoadedModule& library, SodiumFunctions& sodium) {
        return library.function("sodium_init", sodium.init) &&
               library.function("crypto_generichash", sodium.generichash) &&
               library.function("crypto_sign_verify_detached", sodium.sign_verify_detached);
      },
      // Picks the fastest BLAKE2b code; 1 when the library was initialised already.
      [](const SodiumFunctions& sodium) { return sodium.init() >= 0; });
}

}  // namespace harrowick::platform
