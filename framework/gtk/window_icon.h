#pragma once

// The window icon of the GTK backend, from the framework's RGBA image.

#include <gtk/gtk.h>

#include "framework/context.h"

namespace harrowick::framework::gtk {

// Gives `window` the icon `image`; nothing when the image is empty or its size does not match
// its pixels.
void set_window_icon(GtkWindow* window, const RgbaImage& image);

}  // namespace harrowick::framework::gtk
