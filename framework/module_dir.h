#pragma once

// Where the program's GUI backend module lies: beside the installed program, else in the build
// tree. Whatever the backend loads in its turn, it finds beside itself.

#include <filesystem>
#include <optional>
#include <string_view>

namespace harrowick::framework {

// The GUI backend module's file, and its name alone.
std::optional<std::filesystem::path> gui_backend_module_path();
std::string_view gui_backend_file_name();

}  // namespace harrowick::framework
