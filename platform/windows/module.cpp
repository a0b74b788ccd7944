#include "platform/module.h"

#include <windows.h>

#include "platform/path_text.h"

namespace harrowick::platform {

void* LoadedModule::symbol(const std::string& name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}

std::expected<LoadedModule, OsError> load_module(const std::filesystem::path& path) {
  // Only a full path is loaded, never a bare name the system would look for along its search
  // order; the module's own imports are then looked for beside it first.
  if (!path.is_absolute())
    return std::unexpected(
        OsError::from_message(path_to_utf8(path) + ": a module is loaded by its full path only"));
  HMODULE handle = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    const OsError error = OsError::last();
    return std::unexpected(OsError::from_message(path_to_utf8(path) + ": " + error.text()));
  }
  return LoadedModule(handle);
}

std::expected<LoadedModule, OsError> load_system_library(const std::string& file_name) {
  // Only the system folder is searched: a library of the same name planted beside the program
  // or in the current folder is never taken.
  const std::wstring wide(file_name.begin(), file_name.end());
  HMODULE handle = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) {
    const OsError error = OsError::last();
    return std::unexpected(OsError::from_message(file_name + ": " + error.text()));
  }
  return LoadedModule(handle);
}

}  // namespace harrowick::platform
