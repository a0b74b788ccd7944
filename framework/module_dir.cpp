#include "framework/module_dir.h"

#include <filesystem>
#include <system_error>

#include "platform/process.h"

namespace harrowick::framework {
namespace {

bool holds(const std::filesystem::path& dir, std::string_view file_name) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / file_name, error);
}

}  // namespace

std::optional<std::string> find_module_dir(std::string_view file_name,
                                           std::string_view installed_reldir,
                                           std::string_view build_dir) {
  if (auto executable = platform::current_executable_path()) {
    const auto installed = executable->parent_path() / installed_reldir;
    if (holds(installed, file_name))
      return installed.lexically_normal().string();
  }
  const std::filesystem::path built = build_dir;
  if (holds(built, file_name))
    return built.string();
  return std::nullopt;
}

std::optional<std::string> web_extension_dir() {
  return find_module_dir(HARROWICK_WEBEXT_FILE, HARROWICK_WEBEXT_INSTALL_RELDIR,
                         HARROWICK_WEBEXT_BUILD_DIR);
}

std::optional<std::string> gui_backend_dir() {
  return find_module_dir(HARROWICK_GUI_BACKEND_FILE, HARROWICK_GUI_BACKEND_INSTALL_RELDIR,
                         HARROWICK_GUI_BACKEND_BUILD_DIR);
}

std::string_view gui_backend_file_name() {
  return HARROWICK_GUI_BACKEND_FILE;
}

}  // namespace harrowick::framework
