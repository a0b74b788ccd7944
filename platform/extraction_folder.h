#pragma once

// The folder a ZIP archive is extracted into, as the system makes folders and files in it:
// the only part of the extraction (platform/zip_archive.cpp) that differs between systems.
// Nothing is ever written through a link or over something already there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace harrowick::platform {

// A file being written; dropped unfinished, it is closed and left as it is.
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual std::expected<void, OsError> write(std::span<const char> bytes) = 0;
  // Gives the file the Unix permission bits `permissions` where the system has them, and
  // closes it; a failed close may be the first report of a failed write.
  virtual std::expected<void, OsError> finish(std::uint32_t permissions) = 0;
};

class ExtractionFolder {
 public:
  virtual ~ExtractionFolder() = default;
  // Makes (when missing) the folders `folders` below the extraction folder, each inside the
  // one before, and keeps the innermost as the place of the next file. An existing one that
  // is a link, or not a folder, is refused.
  virtual std::expected<void, OsError> enter_folders(std::span<const std::string> folders) = 0;
  // Creates the file `name` in the folder entered last; refused when the name exists.
  virtual std::expected<std::unique_ptr<NewFile>, OsError> create_file(const std::string& name) = 0;
};

// Opens `root`, which must be an existing folder.
std::expected<std::unique_ptr<ExtractionFolder>, OsError> open_extraction_folder(
    const std::filesystem::path& root);

}  // namespace harrowick::platform
