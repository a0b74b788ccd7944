#pragma once

// For a program that links libsodium itself (the tests, the fuzz targets, the benchmark tool):
// the table of its linked functions, the library initialised on the first call.

#include "lib/minisign/sodium_functions.h"

namespace harrowick {

const SodiumFunctions& linked_sodium();

}  // namespace harrowick
