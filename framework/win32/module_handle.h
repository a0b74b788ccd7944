#pragma once

#include <windows.h>

namespace harrowick::framework::win32 {

// The backend module's own handle, under which its window classes are registered.
HINSTANCE module_handle();

}  // namespace harrowick::framework::win32
