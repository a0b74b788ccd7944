#include "framework/gtk/web_extension_dir.h"

#include <filesystem>
#include <system_error>

#include "platform/process.h"

namespace harrowick::framework::gtk {
namespace {

bool holds_extension(const std::filesystem::path& dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / HARROWICK_WEBEXT_FILE, error);
}

}  // namespace

std::optional<std::string> web_extension_dir() {
  if (auto executable = platform::current_executable_path()) {
    const auto installed = executable->parent_path() / HARROWICK_WEBEXT_INSTALL_RELDIR;
    if (holds_extension(installed))
      return installed.lexically_normal().string();
  }
  const std::filesystem::path built = HARROWICK_WEBEXT_BUILD_DIR;
  if (holds_extension(built))
    return built.string();
  return std::nullopt;
}

}  // namespace harrowick::framework::gtk
