#include "context/window_icon.h"

#include <algorithm>

#include "context/embedded_data.h"

namespace harrowick::context {

std::pair<std::uint32_t, std::uint32_t> default_icon_size(platform::IconMetrics metrics) {
  auto side = [](int value) { return value > 0 ? std::uint32_t(value) : std::uint32_t{32}; };
  return {side(metrics.width), side(metrics.height)};
}

std::expected<std::vector<std::uint8_t>, IconError> read_bitmap_pixels(
    const platform::SystemIcon& icon, bool mask, std::uint32_t width, std::uint32_t height) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(std::size_t{width}, std::size_t{height}, &count) ||
      __builtin_mul_overflow(count, std::size_t{4}, &bytes)) {
    return std::unexpected(IconError{"icon size overflows"});
  }
  std::vector<std::uint8_t> pixels(bytes, 0);
  auto lines = mask ? icon.read_mask(pixels) : icon.read_color(pixels);
  if (!lines)
    return std::unexpected(IconError{lines.error().text()});
  if (*lines != std::int64_t{height}) {
    return std::unexpected(IconError{"bitmap read returned a wrong number of lines"});
  }
  return pixels;
}

bool alpha_all_zero(std::span<const std::uint8_t> pixels) {
  for (std::size_t at = 3; at < pixels.size(); at += 4) {
    if (pixels[at] != 0)
      return false;
  }
  return true;
}

void apply_mask_alpha(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask) {
  std::size_t count = std::min(pixels.size(), mask.size()) / 4;
  for (std::size_t i = 0; i < count; ++i) {
    pixels[4 * i + 3] = mask[4 * i] == 0 ? 255 : 0;
  }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t at = 0; at + 3 < pixels.size(); at += 4)
    std::swap(pixels[at], pixels[at + 2]);
}

std::expected<framework::RgbaImage, IconError> icon_to_rgba(const platform::SystemIcon& icon,
                                                            std::uint32_t width,
                                                            std::uint32_t height) {
  if (!icon.has_color_bitmap()) {
    return std::unexpected(IconError{"monochrome icons are not supported"});
  }
  auto pixels = read_bitmap_pixels(icon, false, width, height);
  if (!pixels)
    return std::unexpected(pixels.error());
  // Without alpha of its own the icon's transparency is in its mask.
  if (alpha_all_zero(*pixels)) {
    auto mask = read_bitmap_pixels(icon, true, width, height);
    if (!mask)
      return std::unexpected(mask.error());
    apply_mask_alpha(*pixels, *mask);
  }
  swap_red_blue(*pixels);
  return framework::RgbaImage{std::move(*pixels), width, height};
}

std::optional<framework::RgbaImage> load_default_window_icon() {
  auto [width, height] = default_icon_size(platform::system_icon_metrics());
  auto icon = platform::load_program_icon(program_icon_group(), width, height);
  if (!icon)
    return std::nullopt;
  auto image = icon_to_rgba(**icon, width, height);
  if (!image)
    return std::nullopt;
  return std::move(*image);
}

}  // namespace harrowick::context
