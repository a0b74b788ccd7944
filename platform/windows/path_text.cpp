#include "platform/path_text.h"

#include "platform/windows/wide_text.h"

namespace harrowick::platform {

// Windows names are UTF-16: the conversion is ours, never the code page's, and never throws.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(to_wide(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return from_wide_lossy(path.native());
}

}  // namespace harrowick::platform
