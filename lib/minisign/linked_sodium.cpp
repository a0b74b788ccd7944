#include "lib/minisign/linked_sodium.h"

namespace harrowick {

const SodiumFunctions& linked_sodium() {
  // A failed sodium_init leaves the portable code in place of the fastest, which verifies alike.
  static const SodiumFunctions linked = [] {
    (void)::sodium_init();
    return SodiumFunctions{&::sodium_init, &::crypto_generichash, &::crypto_sign_verify_detached};
  }();
  return linked;
}

}  // namespace harrowick
