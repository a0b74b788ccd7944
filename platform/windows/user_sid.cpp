#include "platform/windows/user_sid.h"

#include <sddl.h>

#include <memory>

namespace harrowick::platform {
namespace {

// The token information of `kind`, in a buffer of the size the system asks for.
std::unique_ptr<std::byte[]> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0)
    return nullptr;
  auto buffer = std::make_unique<std::byte[]>(size);
  if (!::GetTokenInformation(token, kind, buffer.get(), size, &size))
    return nullptr;
  return buffer;
}

}  // namespace

std::optional<std::wstring> token_user_sid(HANDLE token) {
  const auto user = token_information(token, TokenUser);
  wchar_t* sid = nullptr;
  if (!user || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid))
    return std::nullopt;
  std::wstring text = sid;
  ::LocalFree(sid);
  return text;
}

std::optional<DWORD> token_integrity_level(HANDLE token) {
  const auto label = token_information(token, TokenIntegrityLevel);
  if (!label)
    return std::nullopt;
  const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.get())->Label.Sid;
  if (!::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0)
    return std::nullopt;
  return *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1);
}

std::optional<std::wstring> current_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return std::nullopt;
  auto sid = token_user_sid(token);
  ::CloseHandle(token);
  return sid;
}

}  // namespace harrowick::platform
