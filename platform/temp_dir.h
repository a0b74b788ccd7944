#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace harrowick::platform {

// The user's temporary folder: TMPDIR when it is set and not empty, else /tmp, returned as it
// stands, so it may be relative; on Windows the folder the system names, however long. The
// error is the system's when it names none.
std::expected<std::filesystem::path, OsError> user_temp_dir();

// Creates the folder `path`, readable and writable by the user and by no other user (on Windows
// the local system and the administrators may read it, as they may the user's temporary
// folder). True when it was created, false when something of that name already exists; any
// other failure is an error.
std::expected<bool, OsError> create_new_directory(const std::filesystem::path& path);

// Creates `path` as a new file, private as a folder of create_new_directory (an existing name, a
// symbolic link included, is an error), writes all of `bytes` into it and closes it. `executable`
// gives the user the right to run it. On any failure a file created here is deleted again before
// the error is returned.
std::expected<void, OsError> write_new_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes, bool executable);

struct DirectoryEntry {
  std::string name;
  bool is_regular_file = false;
};

// The entries of a folder in the order the system lists them, without "." and "..".
std::expected<std::vector<DirectoryEntry>, OsError> list_directory(
    const std::filesystem::path& path);

}  // namespace harrowick::platform
