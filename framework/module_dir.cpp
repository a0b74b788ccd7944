#include "framework/module_dir.h"

#include "platform/module.h"

namespace harrowick::framework {

std::optional<std::filesystem::path> gui_backend_module_path() {
  return platform::find_program_module(HARROWICK_GUI_BACKEND_FILE,
                                       HARROWICK_GUI_BACKEND_INSTALL_RELDIR,
                                       HARROWICK_GUI_BACKEND_BUILD_DIR);
}

std::string_view gui_backend_file_name() {
  return HARROWICK_GUI_BACKEND_FILE;
}

}  // namespace harrowick::framework
