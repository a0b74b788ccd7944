#include "platform/icon.h"

#include <windows.h>

#include <limits>

#include "platform/windows/program_icon.h"
#include "platform/windows/top_down_bitmap.h"

namespace harrowick::platform {
namespace {

// The resource number under which the build stores the program's icon group; it is also the
// number of the system's default application icon, which Windows shows when ours is missing.
constexpr WORD kProgramIconResource = 32512;

class GdiIcon final : public ProgramIcon {
 public:
  GdiIcon(HICON icon, ICONINFO info, int width, int height)
      : icon_(icon), info_(info), width_(width), height_(height) {}
  ~GdiIcon() override {
    if (info_.hbmColor)
      ::DeleteObject(info_.hbmColor);
    if (info_.hbmMask)
      ::DeleteObject(info_.hbmMask);
    ::DestroyIcon(icon_);
  }
  GdiIcon(const GdiIcon&) = delete;
  GdiIcon& operator=(const GdiIcon&) = delete;

  bool has_color_bitmap() const override { return info_.hbmColor != nullptr; }

  std::expected<std::int64_t, std::string> read_color(
      std::span<std::uint8_t> pixels) const override {
    if (!info_.hbmColor)
      return std::unexpected("the icon has no colour bitmap");
    return read(info_.hbmColor, pixels);
  }

  std::expected<std::int64_t, std::string> read_mask(
      std::span<std::uint8_t> pixels) const override {
    return read(info_.hbmMask, pixels);
  }

 private:
  std::expected<std::int64_t, std::string> read(HBITMAP bitmap,
                                                std::span<std::uint8_t> pixels) const {
    const std::size_t row_bytes = std::size_t(width_) * 4;
    std::size_t lines = row_bytes == 0 ? 0 : pixels.size() / row_bytes;
    if (lines > std::size_t(height_))
      lines = std::size_t(height_);
    if (lines == 0)
      return 0;
    BITMAPINFO info = top_down_bitmap_info(width_, height_);
    const HDC screen = ::GetDC(nullptr);
    if (!screen)
      return std::unexpected(OsError::last().text());
    const int read = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(lines), pixels.data(), &info,
                                 DIB_RGB_COLORS);
    const OsError error = OsError::last();
    ::ReleaseDC(nullptr, screen);
    if (read == 0)
      return std::unexpected(error.text());
    return read;
  }

  HICON icon_;
  ICONINFO info_;
  int width_;
  int height_;
};

}  // namespace

icon_bitmap::IconBitmaps ProgramIcon::bitmaps() const {
  return {
      .has_color = has_color_bitmap(),
      .read_color = [this](std::span<std::uint8_t> pixels) { return read_color(pixels); },
      .read_mask = [this](std::span<std::uint8_t> pixels) { return read_mask(pixels); },
  };
}

std::expected<std::unique_ptr<ProgramIcon>, OsError> load_program_icon_resource(
    std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > std::uint32_t(std::numeric_limits<int>::max()) ||
      height > std::uint32_t(std::numeric_limits<int>::max())) {
    return std::unexpected(OsError::from_message("invalid icon size"));
  }
  const HANDLE image =
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource), IMAGE_ICON,
                   int(width), int(height), LR_DEFAULTCOLOR);
  if (!image)
    return std::unexpected(OsError::last());
  const HICON icon = static_cast<HICON>(image);
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) {
    const OsError error = OsError::last();
    ::DestroyIcon(icon);
    return std::unexpected(error);
  }
  return std::make_unique<GdiIcon>(icon, info, int(width), int(height));
}

// The group the build embeds is also among the program's resources, where the system's own
// loader reads it; the argument is not needed here.
std::expected<IconImage, OsError> load_program_icon(std::span<const std::uint8_t>) {
  const std::uint32_t width = icon_bitmap::icon_side(::GetSystemMetrics(SM_CXICON));
  const std::uint32_t height = icon_bitmap::icon_side(::GetSystemMetrics(SM_CYICON));
  auto icon = load_program_icon_resource(width, height);
  if (!icon)
    return std::unexpected(icon.error());
  auto rgba = icon_bitmap::icon_to_rgba((*icon)->bitmaps(), width, height);
  if (!rgba)
    return std::unexpected(OsError::from_message(std::move(rgba.error())));
  return IconImage{std::move(*rgba), width, height};
}

}  // namespace harrowick::platform
