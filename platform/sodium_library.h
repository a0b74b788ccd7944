#pragma once

// libsodium's functions as the update's signature check calls them (lib/minisign's table).
// Where the library is a shared one (linux/sodium_library.cpp) it is loaded by the first
// check, so that a start that checks no package never maps it; where it is linked in
// (windows/sodium_library.cpp) the table points at the linked functions.

#include <expected>
#include <string>

#include "lib/minisign/sodium_functions.h"

namespace harrowick::platform {

// libsodium, initialised, on the first call from any thread; the same answer on every later
// call. The error says why the library could not be had.
std::expected<const SodiumFunctions*, std::string> sodium_library();

}  // namespace harrowick::platform
