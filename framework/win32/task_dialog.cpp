#include "framework/win32/task_dialog.h"

namespace harrowick::framework::win32 {

TaskDialogFunction* task_dialog_function() {
  // The version the activation context names: the manifest's version 6 when it is in effect.
  HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!controls)
    return nullptr;
  return reinterpret_cast<TaskDialogFunction*>(
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace harrowick::framework::win32
