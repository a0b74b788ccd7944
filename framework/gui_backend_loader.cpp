#include "framework/gui_backend_loader.h"

#include <fmt/core.h>

#include "framework/module_dir.h"
#include "platform/module.h"
#include "platform/path_text.h"

namespace harrowick::framework {

std::expected<CreateGuiBackendFunction*, std::string> open_gui_backend_module(
    const std::filesystem::path& path) {
  auto module = platform::load_module(path);
  if (!module)
    return std::unexpected(
        fmt::format("cannot load the GUI backend module: {}", module.error().text()));
  void* symbol = module->symbol(kCreateGuiBackendSymbol);
  if (!symbol)
    return std::unexpected(fmt::format("the GUI backend module {} has no {}",
                                       platform::path_to_utf8(path), kCreateGuiBackendSymbol));
  return reinterpret_cast<CreateGuiBackendFunction*>(symbol);
}

std::expected<std::unique_ptr<GuiBackend>, std::string> load_gui_backend(
    GuiHost& host, const GuiBackendSetup& setup) {
  const auto path = gui_backend_module_path();
  if (!path)
    return std::unexpected(
        fmt::format("the GUI backend module {} was not found", gui_backend_file_name()));
  auto factory = open_gui_backend_module(*path);
  if (!factory)
    return std::unexpected(factory.error());
  std::string error;
  GuiBackend* backend = (*factory)(host, setup, error);
  if (!backend)
    return std::unexpected(error.empty() ? std::string("the GUI backend failed to start") : error);
  return std::unique_ptr<GuiBackend>(backend);
}

}  // namespace harrowick::framework
