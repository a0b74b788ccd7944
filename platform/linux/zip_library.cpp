#include "platform/zip_library.h"

#include "platform/library_on_first_use.h"

namespace harrowick::platform {

std::expected<const ZipLibrary*, std::string> zip_library() {
  return library_on_first_use<ZipLibrary>(HARROWICK_ZIP_LIBRARY, [](const LoadedModule& library,
                                                                    ZipLibrary& zip) {
    return library.function("zip_error_strerror", zip.error_strerror) &&
           library.function("zip_fopen_index", zip.fopen_index) &&
           library.function("zip_fclose", zip.fclose) &&
           library.function("zip_get_error", zip.get_error) &&
           library.function("zip_fread", zip.fread) &&
           library.function("zip_file_get_error", zip.file_get_error) &&
           library.function("zip_error_init", zip.error_init) &&
           library.function("zip_source_buffer_create", zip.source_buffer_create) &&
           library.function("zip_error_fini", zip.error_fini) &&
           library.function("zip_open_from_source", zip.open_from_source) &&
           library.function("zip_source_free", zip.source_free) &&
           library.function("zip_discard", zip.discard) &&
           library.function("zip_get_num_entries", zip.get_num_entries) &&
           library.function("zip_stat_init", zip.stat_init) &&
           library.function("zip_stat_index", zip.stat_index) &&
           library.function("zip_file_get_external_attributes", zip.file_get_external_attributes);
  });
}

}  // namespace harrowick::platform
