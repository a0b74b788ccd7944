#include "platform/module.h"

#include <dlfcn.h>

namespace harrowick::platform {

void* LoadedModule::symbol(const std::string& name) const {
  return ::dlsym(handle_, name.c_str());
}

std::expected<LoadedModule, OsError> load_module(const std::filesystem::path& path) {
  // RTLD_LOCAL: the module's own symbols stay out of the program's lookup scope.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's reason names the file.
    const char* reason = ::dlerror();
    return std::unexpected(OsError::from_message(reason ? reason : path.string()));
  }
  return LoadedModule(handle);
}

std::expected<LoadedModule, OsError> load_system_library(const std::string& file_name) {
  // A bare name: the loader looks only along the system's library path. RTLD_LOCAL keeps the
  // library and what it brings out of the lookup scope of every later module.
  if (file_name.find('/') != std::string::npos)
    return std::unexpected(OsError::from_message(file_name + ": not a bare library name"));
  void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return std::unexpected(OsError::from_message(reason ? reason : file_name));
  }
  return LoadedModule(handle);
}

}  // namespace harrowick::platform
