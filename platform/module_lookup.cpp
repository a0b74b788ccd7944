// Where a module of the program lies: the same on every system, so built on every one.
#include <system_error>

#include "platform/module.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace harrowick::platform {

std::optional<std::filesystem::path> find_program_module(std::string_view file_name,
                                                         std::string_view installed_reldir,
                                                         const std::filesystem::path& build_dir) {
  const std::filesystem::path file = path_from_utf8(file_name);
  auto holds = [&file](const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::is_regular_file(dir / file, error);
  };
  if (auto executable = current_executable_path()) {
    const auto installed = executable->parent_path() / path_from_utf8(installed_reldir);
    if (holds(installed))
      return installed.lexically_normal() / file;
  }
  // Only a full path names the build folder: an empty or drive-less one would make the lookup
  // depend on the current folder, where anyone could have put a file of that name.
  if (build_dir.is_absolute() && holds(build_dir))
    return build_dir / file;
  return std::nullopt;
}

}  // namespace harrowick::platform
