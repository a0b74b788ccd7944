#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace harrowick::context {

// Decompresses one whole Brotli stream. Nothing when the stream is corrupt, ends early or is
// followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace harrowick::context
