#include "platform/windows/process_identity.h"

#include "platform/windows/user_sid.h"

namespace harrowick::platform {
namespace {

std::optional<std::wstring> image_path(HANDLE process) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (::QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) {
      buffer.resize(length);
      return buffer;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768)
      return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<ProcessIdentity> process_identity(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
    return std::nullopt;
  auto sid = token_user_sid(token);
  const auto level = token_integrity_level(token);
  ::CloseHandle(token);
  auto path = image_path(process);
  if (!sid || !level || !path)
    return std::nullopt;
  return ProcessIdentity{std::move(*sid), *level, std::move(*path)};
}

bool is_same_program_of_same_user(const ProcessIdentity& own, const ProcessIdentity& other) {
  return other.user_sid == own.user_sid && other.integrity_level >= own.integrity_level &&
         ::CompareStringOrdinal(own.image_path.c_str(), static_cast<int>(own.image_path.size()),
                                other.image_path.c_str(), static_cast<int>(other.image_path.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace harrowick::platform
