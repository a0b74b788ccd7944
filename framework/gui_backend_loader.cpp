#include "framework/gui_backend_loader.h"

#include <dlfcn.h>

#include <filesystem>

#include <fmt/core.h>

#include "framework/module_dir.h"

namespace harrowick::framework {
std::expected<CreateGuiBackendFunction*, std::string> open_gui_backend_module(
    const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = ::dlerror();
    // The loader's reason names the file.
    return std::unexpected(
        fmt::format("cannot load the GUI backend module: {}", reason ? reason : path));
  }
  void* symbol = ::dlsym(module, kCreateGuiBackendSymbol);
  if (!symbol)
    return std::unexpected(
        fmt::format("the GUI backend module {} has no {}", path, kCreateGuiBackendSymbol));
  return reinterpret_cast<CreateGuiBackendFunction*>(symbol);
}

std::expected<std::unique_ptr<GuiBackend>, std::string> load_gui_backend(
    GuiHost& host, const GuiBackendSetup& setup) {
  const auto dir = gui_backend_dir();
  if (!dir)
    return std::unexpected(
        fmt::format("the GUI backend module {} was not found", gui_backend_file_name()));
  auto factory =
      open_gui_backend_module((std::filesystem::path(*dir) / gui_backend_file_name()).string());
  if (!factory)
    return std::unexpected(factory.error());
  std::string error;
  GuiBackend* backend = (*factory)(host, setup, error);
  if (!backend)
    return std::unexpected(error.empty() ? std::string("the GUI backend failed to start") : error);
  return std::unique_ptr<GuiBackend>(backend);
}

}  // namespace harrowick::framework
