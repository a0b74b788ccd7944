#pragma once

// What the user sees when no WebView2 runtime is installed: a task dialog that says so and
// links to the runtime's download page.

#include <string_view>

namespace harrowick::framework::win32 {

// Shows the dialog on the calling thread and returns once the user has closed it. The link
// opens in the system browser. `product_name` is how the text names the program ("this
// program" when empty).
void show_runtime_missing_dialog(std::string_view product_name);

}  // namespace harrowick::framework::win32
