#pragma once

// Who runs a process, for deciding whether another process of the session is this program of
// this user.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace harrowick::platform {

// A file as the file system knows it, whatever path reaches it: a drive letter made with subst,
// a junction, a short name or a hard link name the same file.
struct FileIdentity {
  DWORD volume_serial{};
  std::uint64_t file_index{};
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct ProcessIdentity {
  std::wstring user_sid;    // text form, "S-1-5-21-..."
  DWORD integrity_level{};  // the mandatory label's relative identifier (0x2000 is medium)
  FileIdentity image;       // the program file
};

// The identity of the file at `path`, or the system's error code when it cannot be opened or
// read.
std::expected<FileIdentity, DWORD> file_identity(const std::filesystem::path& path);

// The identity of `process` (opened with at least PROCESS_QUERY_LIMITED_INFORMATION), or the
// system's error code of the first part that cannot be read (ERROR_ACCESS_DENIED where the
// process runs with rights this one lacks).
std::expected<ProcessIdentity, DWORD> process_identity(HANDLE process);

// Whether `other` runs the same program file as `own` for the same user, at an integrity level
// not below `own`'s: a process to which `own` may hand what only it should see.
bool is_same_program_of_same_user(const ProcessIdentity& own, const ProcessIdentity& other);

}  // namespace harrowick::platform
