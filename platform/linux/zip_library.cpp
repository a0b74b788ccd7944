#include "platform/zip_library.h"

#include "platform/module.h"

namespace harrowick::platform {
namespace {

std::expected<ZipLibrary, std::string> load_zip() {
  auto module = load_system_library(HARROWICK_ZIP_LIBRARY);
  if (!module)
    return std::unexpected(module.error().text());
  ZipLibrary zip;
  const bool complete =
      module->function("zip_error_strerror", zip.error_strerror) &&
      module->function("zip_fopen_index", zip.fopen_index) &&
      module->function("zip_fclose", zip.fclose) &&
      module->function("zip_get_error", zip.get_error) &&
      module->function("zip_fread", zip.fread) &&
      module->function("zip_file_get_error", zip.file_get_error) &&
      module->function("zip_error_init", zip.error_init) &&
      module->function("zip_source_buffer_create", zip.source_buffer_create) &&
      module->function("zip_error_fini", zip.error_fini) &&
      module->function("zip_open_from_source", zip.open_from_source) &&
      module->function("zip_source_free", zip.source_free) &&
      module->function("zip_discard", zip.discard) &&
      module->function("zip_get_num_entries", zip.get_num_entries) &&
      module->function("zip_stat_init", zip.stat_init) &&
      module->function("zip_stat_index", zip.stat_index) &&
      module->function("zip_file_get_external_attributes", zip.file_get_external_attributes);
  if (!complete)
    return std::unexpected(std::string(HARROWICK_ZIP_LIBRARY) + " lacks a function");
  return zip;
}

}  // namespace

std::expected<const ZipLibrary*, std::string> zip_library() {
  static const std::expected<ZipLibrary, std::string> loaded = load_zip();
  if (!loaded)
    return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace harrowick::platform
