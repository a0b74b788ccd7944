#pragma once

// libzip's functions as the archive reader calls them. Where the library is a shared one
// (linux/zip_library.cpp) it is loaded by the first archive to extract, so that a start that
// extracts none never maps it nor the compression and crypto libraries it brings; where it is
// linked in (windows/zip_library.cpp) the table points at the linked functions.

#include <expected>
#include <string>

#include <zip.h>

namespace harrowick::platform {

struct ZipLibrary {
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_get_error) get_error = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
};

// The library, or why it cannot be had.
std::expected<const ZipLibrary*, std::string> zip_library();

}  // namespace harrowick::platform
