#include "platform/installer_start.h"

#include <cerrno>

#include <fmt/format.h>

#include "lib/wincmdline/wincmdline.h"
#include "platform/spawn.h"

namespace harrowick::platform {
namespace {

// The shell's values for the failures of starting a program.
constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kPathNotFound = 3;
constexpr std::intptr_t kAccessDenied = 5;
constexpr std::intptr_t kOutOfMemory = 8;
constexpr std::intptr_t kBadFormat = 11;
constexpr std::intptr_t kSharingViolation = 26;
constexpr std::intptr_t kNoAssociation = 31;
// Any value above 32 means started; the shell returns an instance handle, 42 stands in.
constexpr std::intptr_t kStarted = 42;

std::intptr_t shell_result_for(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return kOutOfMemory;
    case ENOEXEC:
    case ELIBBAD:
      return kBadFormat;
    case ETXTBSY:
      return kSharingViolation;
    default:
      // The shell's answer for a file it does not know how to open.
      return kNoAssociation;
  }
}

// The errno whose system message describes a Windows error code of the shell's results.
int errno_for(int code) {
  switch (code) {
    case kFileNotFound:
    case kPathNotFound:
      return ENOENT;
    case kAccessDenied:
      return EACCES;
    case kOutOfMemory:
      return ENOMEM;
    case kBadFormat:
      return ENOEXEC;
    default:
      return 0;
  }
}

}  // namespace

std::intptr_t shell_open(const std::string& program, const std::string& parameters) {
  if (program.empty())
    return kFileNotFound;
  auto started = spawn_detached(program, split_windows_command_line(parameters));
  if (started)
    return kStarted;
  const auto code = started.error().code();
  return code ? shell_result_for(*code) : kNoAssociation;
}

OsError shell_open_os_error(int code) {
  const int error = errno_for(code);
  if (error == 0)
    return OsError::from_message(fmt::format("Unknown error (os error {})", code));
  return OsError::from_message(fmt::format("{} (os error {})", system_error_message(error), code));
}

}  // namespace harrowick::platform
