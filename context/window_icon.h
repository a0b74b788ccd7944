#pragma once

// The default window icon: the program's icon as an RGBA image. The system loads the icon and
// reads its bitmaps; the pixel work on them is ours.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/context.h"
#include "platform/icon.h"

namespace harrowick::context {

// Why no icon could be made. Dropped by load_default_window_icon: a context without a
// default window icon is not an error worth a word.
struct IconError {
  std::string message;
};

// The icon size from the system metrics: each side that is not positive becomes 32.
std::pair<std::uint32_t, std::uint32_t> default_icon_size(platform::IconMetrics metrics);

// Reads one bitmap of width x height 32-bit pixels into a zero-filled buffer. Fails when the
// buffer size overflows, when the read fails or when it gives other than `height` lines.
std::expected<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(
    const platform::SystemIcon& icon, bool mask, std::uint32_t width, std::uint32_t height);

// True when the alpha byte of every 4-byte pixel is 0 (also when there are no pixels).
bool alpha_all_zero(std::span<const std::uint8_t> pixels);
// For each of the first pixels that both buffers hold: alpha 255 where the mask pixel's first
// byte is 0, else 0.
void apply_mask_alpha(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask);
// B, G, R, A to R, G, B, A, in place.
void swap_red_blue(std::span<std::uint8_t> pixels);

// The icon's pixels as an RGBA image: colour bitmap, then the mask when the colour bitmap
// carries no alpha of its own.
std::expected<framework::RgbaImage, IconError> icon_to_rgba(const platform::SystemIcon& icon,
                                                            std::uint32_t width,
                                                            std::uint32_t height);

// The program's icon at the system icon size, or nothing when it cannot be loaded.
std::optional<framework::RgbaImage> load_default_window_icon();

}  // namespace harrowick::context
