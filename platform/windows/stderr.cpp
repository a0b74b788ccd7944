#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/raw_stderr.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

// UTF-8 bytes converted and written at most this many at a time, through a buffer on the stack:
// the write may come after memory has run out.
constexpr std::size_t kConsoleChunkBytes = 1024;

bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A chunk of `bytes` from `at` that does not end inside a character, where the text allows.
std::size_t console_chunk_end(std::string_view bytes, std::size_t at) {
  std::size_t end = std::min(bytes.size(), at + kConsoleChunkBytes);
  for (int back = 0;
       back < 3 && end < bytes.size() && end > at + 1 && is_continuation_byte(bytes[end]); ++back) {
    --end;
  }
  return end;
}

// A console shows UTF-16 text; bytes written to it would be read in its code page.
std::expected<void, int> write_console(HANDLE console, std::string_view bytes) noexcept {
  wchar_t wide[kConsoleChunkBytes];
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = console_chunk_end(bytes, at);
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data() + at,
                                             static_cast<int>(end - at), wide, kConsoleChunkBytes);
    if (length == 0)
      return std::unexpected(static_cast<int>(::GetLastError()));
    for (DWORD written = 0; written < static_cast<DWORD>(length);) {
      DWORD n = 0;
      if (!::WriteConsoleW(console, wide + written, static_cast<DWORD>(length) - written, &n,
                           nullptr)) {
        return std::unexpected(static_cast<int>(::GetLastError()));
      }
      written += n;
    }
    at = end;
  }
  return {};
}

// A file or a pipe receives the UTF-8 bytes as they stand.
std::expected<void, int> write_bytes(HANDLE handle, std::string_view bytes) noexcept {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + written, chunk, &n, nullptr))
      return std::unexpected(static_cast<int>(::GetLastError()));
    written += n;
  }
  return {};
}

// Whether what is written to `handle` reaches a console, a file or a pipe: the three that
// someone can read.
bool is_read_stream(HANDLE handle) noexcept {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return false;
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

std::expected<void, int> write_stderr_bytes(std::string_view bytes) noexcept {
  // A GUI program started from the desktop has no standard error at all.
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return {};
  DWORD mode = 0;
  auto written =
      ::GetConsoleMode(handle, &mode) ? write_console(handle, bytes) : write_bytes(handle, bytes);
  if (!written && written.error() == ERROR_INVALID_HANDLE)
    return {};
  return written;
}

void show_unread_stop(std::string_view text) noexcept {
  if (is_read_stream(::GetStdHandle(STD_ERROR_HANDLE)))
    return;
  ::MessageBoxW(nullptr, to_wide(text).c_str(), L"Harrowick",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace harrowick::platform
