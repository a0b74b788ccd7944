#pragma once

// The program's own loadable modules (shared libraries it ships beside itself), loaded by
// path and searched for exported functions. A loaded module stays loaded for the life of the
// process: what it registers with the system (toolkit types, callbacks) cannot be taken back.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace harrowick::platform {

// Where the module file `file_name` lies: in the installed program's folder
// <program folder>/<installed_reldir>, else in `build_dir` (the build tree's folder, fixed
// when the program was built; looked at only when it is a full path), else nowhere.
std::optional<std::filesystem::path> find_program_module(std::string_view file_name,
                                                         std::string_view installed_reldir,
                                                         const std::filesystem::path& build_dir);

class LoadedModule {
 public:
  // The address of the exported function `name`, or null when the module exports none.
  void* symbol(const std::string& name) const;

  // Points `slot` at the exported function `name`; false (and `slot` null) when there is none.
  template <typename Function>
  bool function(const std::string& name, Function*& slot) const {
    slot = reinterpret_cast<Function*>(symbol(name));
    return slot != nullptr;
  }

 private:
  friend std::expected<LoadedModule, OsError> load_module(const std::filesystem::path& path);
  friend std::expected<LoadedModule, OsError> load_system_library(const std::string& file_name);

  explicit LoadedModule(void* handle) : handle_(handle) {}
  void* handle_;
};

// Loads the module at `path` with every reference resolved now, so that a module missing one
// fails here rather than at its first call. The error's text names the file and the cause.
std::expected<LoadedModule, OsError> load_module(const std::filesystem::path& path);

// Loads a library of the system by its file name, along the system's own search order and
// never from the program's or the current folder, for a layer that needs the library on some
// starts only: a start that never asks for it never maps it nor the libraries it brings.
std::expected<LoadedModule, OsError> load_system_library(const std::string& file_name);

}  // namespace harrowick::platform
