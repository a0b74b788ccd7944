#pragma once

// The program's own icon as the system's icon loader gives it: a colour bitmap and a mask,
// both read as 32-bit pixels. What is made of them (alpha, byte order) is not the system's
// business and lives with the caller.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "platform/os_error.h"

namespace harrowick::platform {

// The system's icon size; a value that is not positive means the system does not say.
struct IconMetrics {
  int width = 0;
  int height = 0;
};
IconMetrics system_icon_metrics();

// A loaded icon; destroying it releases its bitmaps and the icon itself.
class SystemIcon {
 public:
  virtual ~SystemIcon() = default;

  // False for a monochrome icon, which has only a mask.
  virtual bool has_color_bitmap() const = 0;
  // Reads the bitmap into `pixels` (width * height * 4 bytes, zero-filled by the caller), rows
  // top to bottom, each pixel as the bytes B, G, R, A; answers the number of lines read.
  // A mask pixel reads as 0, 0, 0 where the icon is opaque and 255, 255, 255 elsewhere.
  virtual std::expected<std::int64_t, OsError> read_color(std::span<std::uint8_t> pixels) const = 0;
  virtual std::expected<std::int64_t, OsError> read_mask(std::span<std::uint8_t> pixels) const = 0;
};

// Loads the program's icon group at `width` x `height`. `icon_group` is the group in the ICO
// file format as the build embeds it; a system that keeps the group among the program's own
// resources (icon 32512) loads it from there instead.
std::expected<std::unique_ptr<SystemIcon>, OsError> load_program_icon(
    std::span<const std::uint8_t> icon_group, std::uint32_t width, std::uint32_t height);

}  // namespace harrowick::platform
