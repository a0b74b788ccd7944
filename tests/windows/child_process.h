#pragma once

// Starting the test helper program (test_child.exe, beside the test) and waiting for it.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace harrowick::testing {

inline std::filesystem::path test_child_path() {
  wchar_t own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(std::wstring(own, length)).parent_path() / L"test_child.exe";
}

struct ChildRun {
  DWORD exit_code = STILL_ACTIVE;
  std::string standard_error;
};

// A started child; ending the object ends the child if it still runs.
class Child {
 public:
  // Given: `given_stderr`, an inheritable handle of the caller's.
  enum class Stderr { Inherit, Capture, None, Given };

  // `program` is the helper by default; a copy of it elsewhere, or its path written otherwise,
  // starts the same helper under another name.
  Child(const std::vector<std::string>& args, Stderr stderr_mode = Stderr::Inherit,
        const std::filesystem::path& directory = {},
        const std::filesystem::path& program = test_child_path(), HANDLE given_stderr = nullptr) {
    std::vector<std::wstring> wide;
    for (const auto& arg : args)
      wide.push_back(platform::to_wide(arg));
    std::wstring line = platform::windows_command_line(program.native(), wide);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE write_end = nullptr;
    if (stderr_mode != Stderr::Inherit) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      if (stderr_mode == Stderr::Capture) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // Room for everything the helper writes: it is read once the helper has ended.
        ::CreatePipe(&read_end_, &write_end, &inherit, kCaptureRoom);
        ::SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
        startup.hStdError = write_end;
      }
      if (stderr_mode == Stderr::Given)
        startup.hStdError = given_stderr;
    }
    PROCESS_INFORMATION info{};
    started_ =
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                         stderr_mode == Stderr::Capture || stderr_mode == Stderr::Given, 0, nullptr,
                         directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    if (write_end)
      ::CloseHandle(write_end);
    if (started_) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
  }
  ~Child() {
    if (process_) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process_, 1);
      ::CloseHandle(process_);
    }
    if (read_end_)
      ::CloseHandle(read_end_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  HANDLE process() const { return process_; }

  // Waits for the end, then takes what it wrote to standard error; nothing when it runs past
  // the limit. The pipe is not read to its end: a process that the helper starts (an installer,
  // or the system's desktop process that Wine starts on first use of a window) can inherit it
  // and keep it open long after the helper has gone.
  std::optional<ChildRun> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!process_ || ::WaitForSingleObject(process_, DWORD(limit.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    ChildRun run;
    ::GetExitCodeProcess(process_, &run.exit_code);
    DWORD waiting = 0;
    while (read_end_ && ::PeekNamedPipe(read_end_, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
      std::string chunk(waiting, '\0');
      DWORD n = 0;
      if (!::ReadFile(read_end_, chunk.data(), waiting, &n, nullptr) || n == 0)
        break;
      run.standard_error.append(chunk, 0, n);
    }
    return run;
  }

 private:
  static constexpr DWORD kCaptureRoom = 1 << 20;

  bool started_ = false;
  HANDLE process_ = nullptr;
  HANDLE read_end_ = nullptr;
};

// The text of a file once it exists, or nothing after the limit.
inline std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace harrowick::testing
