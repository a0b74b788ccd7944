#pragma once

#include <optional>
#include <string>

namespace harrowick::framework::gtk {

// The folder holding the web-process extension: beside the installed program
// (<bin>/../lib/harrowick/webext), else the build tree's folder fixed at build time.
std::optional<std::string> web_extension_dir();

}  // namespace harrowick::framework::gtk
