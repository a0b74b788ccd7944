#include "framework/win32/window_icon.h"

#include <cstring>
#include <vector>

#include "framework/context.h"
#include "platform/windows/top_down_bitmap.h"

namespace harrowick::framework::win32 {
namespace {

// An icon of the image's own size: a 32-bit top-down colour bitmap with straight alpha (the
// system blends it), and an all-zero mask, which the alpha makes unused.
HICON icon_of(const RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  BITMAPINFO info = platform::top_down_bitmap_info(width, height);
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color)
    return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.pixels.data();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i] = in[i + 2];      // blue
    out[i + 1] = in[i + 1];  // green
    out[i + 2] = in[i];      // red
    out[i + 3] = in[i + 3];  // alpha
  }
  GdiFlush();
  // Monochrome rows are padded to 16 bits.
  const std::vector<std::uint8_t> zeros(std::size_t((width + 15) / 16 * 2) * height, 0);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, zeros.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmColor = color;
    parts.hbmMask = mask;
    icon = CreateIconIndirect(&parts);  // copies the bitmaps
    DeleteObject(mask);
  }
  DeleteObject(color);
  return icon;
}

}  // namespace

std::unique_ptr<WindowIcons> WindowIcons::from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.pixels.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  HICON made = icon_of(image);
  if (!made)
    return nullptr;
  const auto sized = [made](int width_metric, int height_metric) {
    const int width = GetSystemMetrics(width_metric);
    const int height = GetSystemMetrics(height_metric);
    HICON copy = width > 0 && height > 0
                     ? static_cast<HICON>(CopyImage(made, IMAGE_ICON, width, height, 0))
                     : nullptr;
    return copy ? copy : CopyIcon(made);
  };
  HICON big = sized(SM_CXICON, SM_CYICON);
  HICON little = sized(SM_CXSMICON, SM_CYSMICON);
  DestroyIcon(made);
  if (!big || !little) {
    if (big)
      DestroyIcon(big);
    if (little)
      DestroyIcon(little);
    return nullptr;
  }
  return std::unique_ptr<WindowIcons>(new WindowIcons(big, little));
}

WindowIcons::~WindowIcons() {
  DestroyIcon(big_);
  DestroyIcon(small_);
}

}  // namespace harrowick::framework::win32
