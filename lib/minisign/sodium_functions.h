#pragma once

// The libsodium functions that the signature check calls, handed to it by its caller, who
// decides how the library is had: the program loads it with the first check
// (platform/sodium_library.h), so that a start that checks no package never maps it; a program
// that links libsodium takes its linked functions (linked_sodium.h).

#include <sodium.h>

namespace harrowick {

struct SodiumFunctions {
  decltype(&::sodium_init) init = nullptr;  // already called when the table is had
  decltype(&::crypto_generichash) generichash = nullptr;
  decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
};

}  // namespace harrowick
