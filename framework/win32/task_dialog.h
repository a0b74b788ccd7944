#pragma once

// The system's task dialog (comctl32 version 6), looked up when first needed: the program's
// manifest selects that version, and a process without it still gets its dialogs, as message
// boxes.

#include <windows.h>

#include <commctrl.h>

namespace harrowick::framework::win32 {

using TaskDialogFunction = HRESULT WINAPI(const TASKDIALOGCONFIG* config, int* button,
                                          int* radio_button, BOOL* verification_checked);

// Null when the common controls in use have no task dialog.
TaskDialogFunction* task_dialog_function();

}  // namespace harrowick::framework::win32
