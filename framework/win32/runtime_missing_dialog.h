#pragma once

// What the user sees when the machine has no usable WebView2 runtime: a task dialog that says
// that none is installed, or that the installed one is too old, and links to the runtime's
// download page.

#include <string_view>

namespace harrowick::framework::win32 {

// Which runtime the machine lacks.
struct RuntimeShortfall {
  std::string_view installed_version;  // empty: no runtime is installed
  std::string_view required_version;   // the oldest one the program can use
};

// Shows the dialog on the calling thread and returns once the user has closed it. The link
// opens in the system browser. `product_name` is how the text names the program ("this
// program" when empty).
void show_runtime_missing_dialog(std::string_view product_name, const RuntimeShortfall& shortfall);

}  // namespace harrowick::framework::win32
