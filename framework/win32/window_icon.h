#pragma once

// The window icon, made from the context's RGBA pixels: one at the system's large icon size
// and one at its small icon size, for the title bar and the task switcher.

#include <windows.h>

#include <memory>

namespace harrowick::framework {
struct RgbaImage;
}

namespace harrowick::framework::win32 {

class WindowIcons {
 public:
  // Null when the image is empty, inconsistent or the system refuses it.
  static std::unique_ptr<WindowIcons> from_rgba(const RgbaImage& image);
  ~WindowIcons();
  WindowIcons(const WindowIcons&) = delete;
  WindowIcons& operator=(const WindowIcons&) = delete;

  HICON big_icon() const { return big_; }
  HICON small_icon() const { return small_; }

 private:
  WindowIcons(HICON big, HICON small_one) : big_(big), small_(small_one) {}
  HICON big_;
  HICON small_;
};

}  // namespace harrowick::framework::win32
