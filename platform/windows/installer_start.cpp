#include "platform/installer_start.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/environment.h"
#include "platform/windows/shell_execute_error.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

// Results above this value mean the program has started.
constexpr std::intptr_t kHighestShellError = 32;

std::expected<void, OsError> shell_open(const std::string& program,
                                        std::span<const std::string> parameters) {
  // The shell may hand the start to a COM handler; it asks for a single-threaded apartment.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = to_wide(program);
  const std::wstring command_line = to_wide(fmt::format("{}", fmt::join(parameters, " ")));
  const auto result = reinterpret_cast<std::intptr_t>(
      ::ShellExecuteW(nullptr, L"open", file.c_str(), command_line.c_str(), nullptr, SW_SHOW));
  if (SUCCEEDED(com))
    ::CoUninitialize();
  if (result > kHighestShellError)
    return {};
  return std::unexpected(shell_execute_error(result));
}

// msiexec.exe of the system folder that SYSTEMROOT names, taken as it stands; without a usable
// SYSTEMROOT the shell looks the program up.
std::string msiexec_program() {
  const EnvValue systemroot = read_env_var("SYSTEMROOT");
  if (const auto* root = std::get_if<std::string>(&systemroot))
    return *root + "\\System32\\msiexec.exe";
  return "msiexec.exe";
}

}  // namespace

std::expected<void, OsError> start_installer(const std::string& program,
                                             std::span<const std::string> parameters) {
  return shell_open(program, parameters);
}

std::expected<void, OsError> start_package_installer(std::span<const std::string> parameters) {
  return shell_open(msiexec_program(), parameters);
}

}  // namespace harrowick::platform
