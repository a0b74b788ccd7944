#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harrowick::framework {

// The folder holding the module file `file_name`: beside the installed program
// (<bin>/<installed_reldir>), else the build tree's folder `build_dir` fixed at build time.
std::optional<std::string> find_module_dir(std::string_view file_name,
                                           std::string_view installed_reldir,
                                           std::string_view build_dir);

// The web-process extension's folder and the GUI backend module's folder.
std::optional<std::string> web_extension_dir();
std::optional<std::string> gui_backend_dir();

// The GUI backend module's file name.
std::string_view gui_backend_file_name();

}  // namespace harrowick::framework
