#include "platform/icon.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "lib/icon_bitmap/icon_bitmap.h"
#include "platform/library_on_first_use.h"

namespace harrowick::platform {

namespace {

// gdk-pixbuf's functions (and the GLib ones it brings) as the decoding calls them. The library
// is loaded by the first icon to decode: a start that shows no window never maps it, nor GLib.
struct PixbufLibrary {
  decltype(&::gdk_pixbuf_loader_new_with_type) loader_new_with_type = nullptr;
  decltype(&::gdk_pixbuf_loader_write) loader_write = nullptr;
  decltype(&::gdk_pixbuf_loader_close) loader_close = nullptr;
  decltype(&::gdk_pixbuf_loader_get_pixbuf) loader_get_pixbuf = nullptr;
  decltype(&::gdk_pixbuf_get_width) get_width = nullptr;
  decltype(&::gdk_pixbuf_get_height) get_height = nullptr;
  decltype(&::gdk_pixbuf_get_rowstride) get_rowstride = nullptr;
  decltype(&::gdk_pixbuf_get_n_channels) get_n_channels = nullptr;
  decltype(&::gdk_pixbuf_get_has_alpha) get_has_alpha = nullptr;
  decltype(&::gdk_pixbuf_get_bits_per_sample) get_bits_per_sample = nullptr;
  decltype(&::gdk_pixbuf_get_colorspace) get_colorspace = nullptr;
  decltype(&::gdk_pixbuf_read_pixels) read_pixels = nullptr;
  decltype(&::gdk_pixbuf_scale_simple) scale_simple = nullptr;
  decltype(&::g_object_ref) object_ref = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
};

std::expected<const PixbufLibrary*, OsError> pixbuf_library() {
  auto loaded = library_on_first_use<PixbufLibrary>(
      HARROWICK_GDK_PIXBUF_LIBRARY, [](const LoadedModule& library, PixbufLibrary& pixbuf) {
        // GLib's functions are found through gdk-pixbuf, which depends on GLib.
        return library.function("gdk_pixbuf_loader_new_with_type", pixbuf.loader_new_with_type) &&
               library.function("gdk_pixbuf_loader_write", pixbuf.loader_write) &&
               library.function("gdk_pixbuf_loader_close", pixbuf.loader_close) &&
               library.function("gdk_pixbuf_loader_get_pixbuf", pixbuf.loader_get_pixbuf) &&
               library.function("gdk_pixbuf_get_width", pixbuf.get_width) &&
               library.function("gdk_pixbuf_get_height", pixbuf.get_height) &&
               library.function("gdk_pixbuf_get_rowstride", pixbuf.get_rowstride) &&
               library.function("gdk_pixbuf_get_n_channels", pixbuf.get_n_channels) &&
               library.function("gdk_pixbuf_get_has_alpha", pixbuf.get_has_alpha) &&
               library.function("gdk_pixbuf_get_bits_per_sample", pixbuf.get_bits_per_sample) &&
               library.function("gdk_pixbuf_get_colorspace", pixbuf.get_colorspace) &&
               library.function("gdk_pixbuf_read_pixels", pixbuf.read_pixels) &&
               library.function("gdk_pixbuf_scale_simple", pixbuf.scale_simple) &&
               library.function("g_object_ref", pixbuf.object_ref) &&
               library.function("g_object_unref", pixbuf.object_unref) &&
               library.function("g_error_free", pixbuf.error_free);
      });
  if (!loaded)
    return std::unexpected(OsError::from_message(loaded.error()));
  return *loaded;
}

// One image of an ICO group directory.
struct GroupImage {
  std::uint32_t size = 0;  // pixels square; 0 in the file means 256
  std::span<const std::uint8_t> data;
};

std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

std::expected<std::vector<GroupImage>, OsError> read_group(std::span<const std::uint8_t> group) {
  auto malformed = [] { return std::unexpected(OsError::from_message("malformed icon group")); };
  if (group.size() < 6 || read_le(group, 0, 2) != 0 || read_le(group, 2, 2) != 1) {
    return malformed();
  }
  std::size_t count = read_le(group, 4, 2);
  if (group.size() < 6 + 16 * count)
    return malformed();
  std::vector<GroupImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 16 * i;
    std::uint32_t size = group[at] == 0 ? 256 : group[at];
    std::size_t length = read_le(group, at + 8, 4);
    std::size_t offset = read_le(group, at + 12, 4);
    if (offset > group.size() || length > group.size() - offset)
      return malformed();
    images.push_back({size, group.subspan(offset, length)});
  }
  if (images.empty())
    return malformed();
  return images;
}

// The image a system icon loader would take for `size`: the same size, else the smallest
// larger one, else the largest.
const GroupImage& best_image(const std::vector<GroupImage>& images, std::uint32_t size) {
  const GroupImage* best = nullptr;
  for (const GroupImage& image : images) {
    if (!best) {
      best = &image;
      continue;
    }
    bool fits = image.size >= size;
    bool best_fits = best->size >= size;
    if (fits && (!best_fits || image.size < best->size))
      best = &image;
    if (!fits && !best_fits && image.size > best->size)
      best = &image;
  }
  return *best;
}

// An image that gives its reference back when it goes.
class Pixbuf {
 public:
  Pixbuf(const PixbufLibrary& library, GdkPixbuf* image) : library_(&library), image_(image) {}
  Pixbuf(Pixbuf&& other) noexcept
      : library_(other.library_), image_(std::exchange(other.image_, nullptr)) {}
  Pixbuf& operator=(Pixbuf&& other) noexcept {
    std::swap(image_, other.image_);
    return *this;
  }
  ~Pixbuf() {
    if (image_)
      library_->object_unref(image_);
  }
  GdkPixbuf* get() const { return image_; }

 private:
  const PixbufLibrary* library_;
  GdkPixbuf* image_;
};

std::expected<Pixbuf, OsError> decode_png(const PixbufLibrary& lib,
                                          std::span<const std::uint8_t> data) {
  GdkPixbufLoader* loader = lib.loader_new_with_type("png", nullptr);
  if (!loader)
    return std::unexpected(OsError::from_message("no PNG decoder"));
  GError* error = nullptr;
  bool ok = lib.loader_write(loader, data.data(), data.size(), &error) &&
            lib.loader_close(loader, &error);
  GdkPixbuf* image = nullptr;
  if (ok) {
    if (GdkPixbuf* decoded = lib.loader_get_pixbuf(loader))
      image = static_cast<GdkPixbuf*>(lib.object_ref(decoded));
  } else {
    lib.loader_close(loader, nullptr);
  }
  std::string message = error ? error->message : "icon image does not decode";
  if (error)
    lib.error_free(error);
  lib.object_unref(loader);
  if (!image)
    return std::unexpected(OsError::from_message(message));
  return Pixbuf(lib, image);
}

// Rows of the decoded image as R, G, B, A; an image without alpha of its own is opaque.
IconImage rgba_pixels(const PixbufLibrary& lib, const GdkPixbuf* pixbuf) {
  const int width = lib.get_width(pixbuf);
  const int height = lib.get_height(pixbuf);
  const int stride = lib.get_rowstride(pixbuf);
  const int channels = lib.get_n_channels(pixbuf);
  const bool alpha = lib.get_has_alpha(pixbuf);
  const guchar* base = lib.read_pixels(pixbuf);
  IconImage image{std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4),
                  std::uint32_t(width), std::uint32_t(height)};
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const guchar* row = base + std::size_t(y) * std::size_t(stride);
    for (int x = 0; x < width; ++x, out += 4) {
      const guchar* source = row + std::size_t(x) * std::size_t(channels);
      std::memcpy(out, source, 3);
      out[3] = alpha ? source[3] : 255;
    }
  }
  return image;
}

}  // namespace

std::expected<IconImage, OsError> load_program_icon(std::span<const std::uint8_t> icon_group) {
  // Linux desktops have no system-wide icon metric outside a running toolkit.
  const std::uint32_t side = icon_bitmap::icon_side(0);
  auto images = read_group(icon_group);
  if (!images)
    return std::unexpected(images.error());
  auto library = pixbuf_library();
  if (!library)
    return std::unexpected(library.error());
  const PixbufLibrary& lib = **library;
  auto pixbuf = decode_png(lib, best_image(*images, side).data);
  if (!pixbuf)
    return std::unexpected(pixbuf.error());
  if (std::uint32_t(lib.get_width(pixbuf->get())) != side ||
      std::uint32_t(lib.get_height(pixbuf->get())) != side) {
    GdkPixbuf* scaled = lib.scale_simple(pixbuf->get(), int(side), int(side), GDK_INTERP_BILINEAR);
    if (!scaled)
      return std::unexpected(OsError::from_message("icon does not scale"));
    *pixbuf = Pixbuf(lib, scaled);
  }
  if (lib.get_bits_per_sample(pixbuf->get()) != 8 ||
      lib.get_colorspace(pixbuf->get()) != GDK_COLORSPACE_RGB ||
      lib.get_n_channels(pixbuf->get()) < 3) {
    return std::unexpected(OsError::from_message("unsupported icon pixel format"));
  }
  return rgba_pixels(lib, pixbuf->get());
}

}  // namespace harrowick::platform
