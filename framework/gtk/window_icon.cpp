#include "framework/gtk/window_icon.h"

namespace harrowick::framework::gtk {
namespace {

GdkPixbuf* icon_pixbuf(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

void set_window_icon(GtkWindow* window, const RgbaImage& image) {
  if (GdkPixbuf* pixbuf = icon_pixbuf(image)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace harrowick::framework::gtk
