#pragma once

// What the user sees when no WebView2 runtime is installed: a task dialog that says so and
// links to the runtime's download page.

namespace harrowick::framework::win32 {

// Shows the dialog on the calling thread and returns once the user has closed it. The link
// opens in the system browser.
void show_runtime_missing_dialog();

}  // namespace harrowick::framework::win32
