#pragma once

// Who runs a process, for deciding whether another process of the session is this program of
// this user.

#include <windows.h>

#include <optional>
#include <string>

namespace harrowick::platform {

struct ProcessIdentity {
  std::wstring user_sid;    // text form, "S-1-5-21-..."
  DWORD integrity_level{};  // the mandatory label's relative identifier (0x2000 is medium)
  std::wstring image_path;  // the program file, as QueryFullProcessImageNameW gives it
};

// The identity of `process` (opened with at least PROCESS_QUERY_LIMITED_INFORMATION), or nothing
// when any part of it cannot be read.
std::optional<ProcessIdentity> process_identity(HANDLE process);

// Whether `other` runs the same program file as `own` (names compared as Windows compares file
// names, without regard to case) for the same user, at an integrity level not below `own`'s: a
// process to which `own` may hand what only it should see.
bool is_same_program_of_same_user(const ProcessIdentity& own, const ProcessIdentity& other);

}  // namespace harrowick::platform
