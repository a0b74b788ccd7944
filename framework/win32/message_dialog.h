#pragma once

// The framework's message dialog on Windows: a task dialog with the dialog's own button texts.

#include <functional>

#include "framework/message_dialog.h"

namespace harrowick::framework::win32 {

// Shows `dialog` on a thread of its own and returns at once; `answered` is called once, on that
// thread, with whether the user chose OK (or Yes).
void show_message_dialog_on_own_thread(const MessageDialog& dialog,
                                       std::function<void(bool)> answered);

}  // namespace harrowick::framework::win32
