#include "platform/temp_dir.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/private_descriptor.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

// The longest path Windows has, in UTF-16 units with its terminating zero.
constexpr std::size_t kLongestPath = 32768;

OsError descriptor_error() {
  return OsError::from_code(ERROR_INVALID_SECURITY_DESCR);
}

}  // namespace

std::expected<std::filesystem::path, OsError> user_temp_dir() {
  // GetTempPath2W keeps a process running as SYSTEM out of the shared Windows temporary
  // folder; older systems only have GetTempPathW.
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  GetTempPath2 get = nullptr;
  if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    get = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W")));
  }
  // A path that does not fit comes back as the size it needs, its terminating zero included;
  // the variable behind it may have grown by the next call, so the buffer grows until it fits.
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = get ? get(size, buffer.data()) : ::GetTempPathW(size, buffer.data());
    if (length == 0)
      return std::unexpected(OsError::last());
    if (length < size) {
      buffer.resize(length);
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= kLongestPath)
      return std::unexpected(OsError::from_code(ERROR_FILENAME_EXCED_RANGE));
    buffer.resize(std::min(std::max<std::size_t>(length, buffer.size() * 2), kLongestPath));
  }
}

std::expected<bool, OsError> create_new_directory(const std::filesystem::path& path) {
  PrivateDescriptor descriptor;
  SECURITY_ATTRIBUTES* attributes = descriptor.attributes();
  if (!attributes)
    return std::unexpected(descriptor_error());
  if (::CreateDirectoryW(path.c_str(), attributes))
    return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS)
    return false;
  return std::unexpected(OsError::last());
}

std::expected<void, OsError> write_new_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes, bool) {
  // Windows has no right to run a file apart from reading it: `executable` changes nothing.
  PrivateDescriptor descriptor;
  SECURITY_ATTRIBUTES* attributes = descriptor.attributes();
  if (!attributes)
    return std::unexpected(descriptor_error());
  // CREATE_NEW fails on any existing name, a symbolic link included, without following it.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, attributes,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(OsError::last());
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data() + written, chunk, &n, nullptr)) {
      const OsError error = OsError::last();
      ::CloseHandle(file);
      ::DeleteFileW(path.c_str());
      return std::unexpected(error);
    }
    written += n;
  }
  if (!::CloseHandle(file)) {
    const OsError error = OsError::last();
    ::DeleteFileW(path.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<std::vector<DirectoryEntry>, OsError> list_directory(
    const std::filesystem::path& path) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = (path / L"*").native();
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return std::unexpected(OsError::last());
  std::vector<DirectoryEntry> entries;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      const DWORD not_regular =
          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
      entries.push_back({from_wide_lossy(name), (found.dwFileAttributes & not_regular) == 0});
    }
    if (!::FindNextFileW(search, &found)) {
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES)
        return std::unexpected(OsError::from_code(static_cast<int>(error)));
      break;
    }
  }
  return entries;
}

}  // namespace harrowick::platform
