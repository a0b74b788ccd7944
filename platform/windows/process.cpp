#include "platform/process.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <variant>

#include "platform/executable_record.h"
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

std::variant<std::filesystem::path, OsError> module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return OsError::last();
    // A truncated name fills the buffer exactly.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768)
      return OsError::from_code(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void record_process_start() {
  record_executable_path(module_path());
}

std::vector<std::string> program_arguments(int, char**) {
  return split_own_command_line();
}

void exit_process(int code) {
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace harrowick::platform
