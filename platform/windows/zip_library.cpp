#include "platform/zip_library.h"

namespace harrowick::platform {

// libzip is linked into the program here.
std::expected<const ZipLibrary*, std::string> zip_library() {
  static const ZipLibrary linked{
      &::zip_error_strerror,  &::zip_fopen_index,
      &::zip_fclose,          &::zip_get_error,
      &::zip_fread,           &::zip_file_get_error,
      &::zip_error_init,      &::zip_source_buffer_create,
      &::zip_error_fini,      &::zip_open_from_source,
      &::zip_source_free,     &::zip_discard,
      &::zip_get_num_entries, &::zip_stat_init,
      &::zip_stat_index,      &::zip_file_get_external_attributes,
  };
  return &linked;
}

}  // namespace harrowick::platform
