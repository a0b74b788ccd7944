#pragma once

// The one bitmap layout the program's icons use on Windows. A public header of the Windows
// platform: the program icon (icon.cpp) and the Windows GUI backend's window icon
// (framework/win32/window_icon.cpp) both draw into it.

#include <windows.h>

namespace harrowick::platform {

// A 32-bit colour bitmap of `width` by `height` with its rows top to bottom (a negative height
// says so), four bytes per pixel in the order blue, green, red, alpha.
inline BITMAPINFO top_down_bitmap_info(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace harrowick::platform
