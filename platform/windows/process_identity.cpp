#include "platform/windows/process_identity.h"

#include <optional>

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

std::expected<FileIdentity, DWORD> file_identity(const std::filesystem::path& path) {
  // Only the attributes are read; a running program's file is open for reading and deleting.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(::GetLastError());
  BY_HANDLE_FILE_INFORMATION information{};
  const bool read = ::GetFileInformationByHandle(file, &information);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!read)
    return std::unexpected(error);
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::expected<ProcessIdentity, DWORD> process_identity(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
    return std::unexpected(::GetLastError());
  auto sid = token_user_sid(token);
  const auto level = token_integrity_level(token);
  ::CloseHandle(token);
  if (!sid || !level)
    return std::unexpected(DWORD{ERROR_INVALID_DATA});
  const auto path = image_path(process);
  if (!path)
    return std::unexpected(::GetLastError());
  const auto image = file_identity(*path);
  if (!image)
    return std::unexpected(image.error());
  return ProcessIdentity{std::move(*sid), *level, *image};
}

bool is_same_program_of_same_user(const ProcessIdentity& own, const ProcessIdentity& other) {
  return other.user_sid == own.user_sid && other.integrity_level >= own.integrity_level &&
         other.image == own.image;
}

}  // namespace harrowick::platform
