#include "framework/win32/module_handle.h"

namespace harrowick::framework::win32 {

HINSTANCE module_handle() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&module_handle), &module);
  return module;
}

}  // namespace harrowick::framework::win32
