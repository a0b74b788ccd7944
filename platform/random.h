#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace harrowick::platform {

// Fills `out` from the system's cryptographic random source. Never fails short: a broken
// source is a fatal stop.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace harrowick::platform
