#include "platform/process.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <variant>

#include "platform/executable_record.h"
#include "platform/windows/thread_name.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

// The arguments as Windows splits the process's own command line. The run time's argv went
// through the ANSI code page, which cannot hold every name a user may pass.
std::vector<std::string> split_own_command_line() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (words == nullptr)
    return args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    args.push_back(from_wide_lossy(words[i]));
  ::LocalFree(words);
  return args;
}

// The stack kept free for the handling of a stack overflow on the main thread.
constexpr ULONG kMainStackGuaranteeBytes = 20'480;

// A path as GetModuleFileNameW or GetFinalPathNameByHandleW gives it: called with growing buffers
// until the whole path fits.
template <typename Read>
std::expected<std::wstring, OsError> read_path(Read read) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = read(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return std::unexpected(OsError::last());
    // A name that did not fit fills the buffer exactly, or comes back as the size it needs.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768)
      return std::unexpected(OsError::from_code(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 1));
  }
}

// "\\?\C:\dir" as "C:\dir" and "\\?\UNC\server\share" as "\\server\share": the same
// path, in the form every program and the user know, where it is short enough to be taken so.
std::wstring without_verbatim_prefix(std::wstring path) {
  constexpr std::wstring_view kVerbatim = L"\\\\?\\";
  constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
  if (path.size() >= MAX_PATH + kVerbatim.size() || !path.starts_with(kVerbatim))
    return path;
  if (path.starts_with(kVerbatimUnc))
    return L"\\\\" + path.substr(kVerbatimUnc.size());
  const std::wstring_view rest = std::wstring_view(path).substr(kVerbatim.size());
  if (rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\')
    return std::wstring(rest);
  return path;
}

// The executable's path with every link and short name resolved and each name in its stored
// case, read from the open file.
std::variant<std::filesystem::path, OsError> canonical_executable_path() {
  auto module = read_path(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  if (!module)
    return module.error();
  const HANDLE file =
      ::CreateFileW(module->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return OsError::last();
  auto final_path = read_path([file](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  ::CloseHandle(file);
  if (!final_path)
    return final_path.error();
  return std::filesystem::path(without_verbatim_prefix(std::move(*final_path)));
}

}  // namespace

void record_process_start() {
  name_current_thread(L"main");
  ULONG guarantee = kMainStackGuaranteeBytes;
  (void)::SetThreadStackGuarantee(&guarantee);
  record_executable_path(canonical_executable_path());
}

std::vector<std::string> program_arguments(int, char**) {
  return split_own_command_line();
}

void exit_process(int code) {
  ::ExitProcess(static_cast<UINT>(code));
}

void exit_process_after_run_time_steps(int code) {
  // The run time's exit ends in ExitProcess.
  std::exit(code);
}

}  // namespace harrowick::platform
