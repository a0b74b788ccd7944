#include "platform/path_text.h"

namespace harrowick::platform {

// Linux names are bytes, which the program's UTF-8 texts are taken as unchanged.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace harrowick::platform
