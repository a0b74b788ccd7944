// A helper process for the Windows tests: started by them (directly, through the shell's
// "open" verb, or twice for the single-instance hand-off), it reports what it saw in a file
// that the test reads back.
//
//   (any arguments, HARROWICK_TEST_RECORD=FILE)  the raw command line and both splits of it
//   test_child first ID READY RESULT [locked]
//                                         claims the instance, writes READY, waits for one
//                                         hand-off and writes it to RESULT; "locked": first
//                                         denies the user its mutex, as the mutex of an
//                                         instance started as administrator is to a start that
//                                         is not
//   test_child second ID [ARGS...]        hands its arguments over; exit 0 when taken, 5 when
//                                         what was found is not this program of this user, 6
//                                         when the system refused access to it
//   test_child lock ID READY              makes the instance's mutex, which the user may not
//                                         open, and no window; writes READY and waits
//   test_child stderr TEXT                writes TEXT as a line to standard error
//   test_child fatal TEXT                 a fatal stop with TEXT
//   test_child squat ID READY RESULT      makes the instance's mutex and message window as
//                                         another program would, writes READY, and writes every
//                                         hand-off it is sent to RESULT, answering "taken"
//   test_child start RECORD               what the process start recorded: the thread's name,
//                                         its stack guarantee, the executable's path
//   test_child console TEXT RECORD        writes TEXT as a line to standard error on a console
//                                         of its own, and what the console then shows to RECORD
//   test_child install PACKAGE RECORD     starts PACKAGE as the updater does (its installer
//                                         records its command line to RECORD), with a
//                                         function registered with atexit that writes a line
//   test_child post CLASS                 posts every application message (WM_APP to
//                                         WM_APP + 15) with made-up parameters to each message
//                                         window of CLASS, as any process of the desktop can
// clang-format off
#include <winsock2.h>  // before windows.h, which would bring the older winsock.h
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/stderr.h"
#include "platform/windows/instance_names.h"
#include "platform/windows/user_sid.h"
#include "platform/windows/wide_text.h"
#include "src/update/install/start.h"

namespace {

using namespace harrowick;

// Written beside and renamed into place, so that a reader never sees half a file.
void write_file(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  ::MoveFileExW(platform::to_wide(partial).c_str(), platform::to_wide(path).c_str(),
                MOVEFILE_REPLACE_EXISTING);
}

int record(const std::string& file, const std::vector<std::string>& args) {
  const wchar_t* raw = ::GetCommandLineW();
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(raw, &count);
  nlohmann::json split = nlohmann::json::array();
  for (int i = 0; i < count; ++i)
    split.push_back(platform::from_wide_lossy(words[i]));
  ::LocalFree(words);
  const nlohmann::json report = {
      {"raw", platform::from_wide_lossy(raw)}, {"split", split}, {"args", args}};
  write_file(file, report.dump());
  return 0;
}

// A security descriptor whose access list denies the user everything.
PSECURITY_DESCRIPTOR denying_descriptor() {
  const auto sid = platform::current_user_sid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!sid || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  (L"D:P(D;;GA;;;" + *sid + L")").c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

// Denies the user the instance's mutex, opened by its name as its owner may.
bool lock_out_user(const std::string& id) {
  const auto names = platform::instance_names(id);
  const PSECURITY_DESCRIPTOR descriptor = denying_descriptor();
  if (!names || !descriptor)
    return false;
  const HANDLE mutex = ::OpenMutexW(WRITE_DAC, FALSE, names->mutex.c_str());
  const bool locked =
      mutex && ::SetKernelObjectSecurity(mutex, DACL_SECURITY_INFORMATION, descriptor);
  if (mutex)
    ::CloseHandle(mutex);
  ::LocalFree(descriptor);
  return locked;
}

int lock(const std::string& id, const std::string& ready) {
  const auto names = platform::instance_names(id);
  const PSECURITY_DESCRIPTOR descriptor = denying_descriptor();
  if (!names || !descriptor)
    return 2;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  if (!::CreateMutexW(&attributes, FALSE, names->mutex.c_str()))
    return 3;
  write_file(ready, "ready");
  ::Sleep(INFINITE);
  return 0;
}

int first(const std::string& id, const std::string& ready, const std::string& result, bool locked) {
  std::mutex lock;
  std::condition_variable arrived;
  std::optional<platform::InstanceHandoff> received;
  auto claim = platform::claim_instance(
      id, {}, [&](platform::InstanceHandoff handoff, std::shared_ptr<platform::HandoffReceipt> r) {
        {
          std::lock_guard guard(lock);
          received = std::move(handoff);
        }
        // Acknowledged from another thread after the callback has returned, as the facility
        // does from the main loop.
        std::thread([r] { r->acknowledge(); }).detach();
        arrived.notify_all();
      });
  if (!claim || !std::holds_alternative<platform::FirstInstance>(*claim))
    return 2;
  if (locked && !lock_out_user(id))
    return 4;
  write_file(ready, "ready");
  std::unique_lock guard(lock);
  if (!arrived.wait_for(guard, std::chrono::seconds(30), [&] { return received.has_value(); }))
    return 3;
  write_file(result, nlohmann::json{{"args", received->args},
                                    {"working_directory", received->working_directory}}
                         .dump());
  // Long enough for the acknowledgement to reach the second start.
  guard.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return 0;
}

int second(const std::string& id, const std::vector<std::string>& args) {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, directory);
  const platform::InstanceHandoff own{
      args, platform::from_wide_lossy(std::wstring_view(directory, length))};
  auto claim = platform::claim_instance(id, own, [](auto, auto) {});
  if (!claim)
    return 2;
  const auto* later = std::get_if<platform::LaterInstance>(&*claim);
  if (!later)
    return 4;
  if (later->refused)
    return 5;
  if (later->denied)
    return 6;
  return later->found && later->taken ? 0 : 1;
}

LRESULT CALLBACK squatter_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message != WM_COPYDATA)
    return ::DefWindowProcW(window, message, wparam, lparam);
  const auto* result =
      reinterpret_cast<const std::string*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  write_file(*result, std::string(static_cast<const char*>(data->lpData), data->cbData));
  return 6;  // what the running instance answers to a hand-off it took
}

int squat(const std::string& id, const std::string& ready, const std::string& result) {
  const auto names = platform::instance_names(id);
  if (!names)
    return 2;
  ::CreateMutexW(nullptr, FALSE, names->mutex.c_str());
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = squatter_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = names->window_class.c_str();
  if (!::RegisterClassExW(&window_class) ||
      !::CreateWindowExW(0, names->window_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         module, const_cast<std::string*>(&result))) {
    return 3;
  }
  write_file(ready, "ready");
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    ::DispatchMessageW(&message);
  return 0;
}

// The description and stack guarantee of the calling thread, as the system reads them back.
int record_start(const std::string& file) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::string name = "(no GetThreadDescription)";
  PWSTR description = nullptr;
  if (get && SUCCEEDED(get(::GetCurrentThread(), &description))) {
    name = platform::from_wide_lossy(description);
    ::LocalFree(description);
  }
  ULONG guarantee = 0;  // asks for the current guarantee, changing nothing
  ::SetThreadStackGuarantee(&guarantee);
  const auto executable = platform::current_executable_path();
  write_file(file, nlohmann::json{{"thread_name", name},
                                  {"stack_guarantee", guarantee},
                                  {"executable",
                                   executable ? platform::from_wide_lossy(executable->native())
                                              : executable.error().text()}}
                       .dump());
  return 0;
}

// Standard error on a console of the process's own, and the text the console shows afterwards
// on the line the write began.
int console(const std::string& text, const std::string& file) {
  ::FreeConsole();
  if (!::AllocConsole())
    return 2;
  const HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &before))
    return 3;
  ::SetStdHandle(STD_ERROR_HANDLE, screen);
  if (!platform::write_stderr_line(text))
    return 4;
  std::wstring shown(platform::to_wide(text).size(), L'\0');
  DWORD read = 0;
  if (!::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                     {0, before.dwCursorPosition.Y}, &read)) {
    return 5;
  }
  shown.resize(read);
  write_file(file, platform::from_wide_lossy(shown));
  return 0;
}

int install(const std::string& package_path, const std::string& record) {
  std::atexit([] { (void)platform::write_stderr_line("exit steps ran"); });
  std::ifstream in(std::filesystem::path(platform::to_wide(package_path)), std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // For the installer, which reads where to record from its environment.
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", platform::to_wide(record).c_str());
  const std::vector<std::string> launch_args = {"harrowick.exe"};
  update::InstallRequest request{.app_name = "Harrowick", .version = "0.0.0-test"};
  request.options.launch_args = launch_args;
  const auto error = update::install_update(
      request, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  (void)platform::write_stderr_line(update::update_error_text(error));
  return 1;
}

// Made-up parameters, among them addresses nothing in the receiver has.
int post_to_class(const std::string& window_class) {
  const std::wstring name = platform::to_wide(window_class);
  int windows = 0;
  for (HWND window = nullptr;
       (window = ::FindWindowExW(HWND_MESSAGE, window, name.c_str(), nullptr));) {
    ++windows;
    for (UINT message = WM_APP; message < WM_APP + 16; ++message)
      for (const LPARAM parameter : {LPARAM(0), LPARAM(0x10), LPARAM(-1)})
        ::PostMessageW(window, message, WPARAM(parameter), parameter);
  }
  return windows > 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  platform::record_process_start();
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  // Started as an installer would be, the program cannot choose its arguments: the file to
  // write comes from the environment, which the shell passes on.
  if (const char* file = std::getenv("HARROWICK_TEST_RECORD"); file && *file)
    return record(file, args);
  if ((args.size() == 5 || (args.size() == 6 && args[5] == "locked")) && args[1] == "first")
    return first(args[2], args[3], args[4], args.size() == 6);
  if (args.size() == 4 && args[1] == "lock")
    return lock(args[2], args[3]);
  if (args.size() >= 3 && args[1] == "second")
    return second(args[2], args);
  if (args.size() == 3 && args[1] == "stderr")
    return platform::write_stderr_line(args[2]) ? 0 : 1;
  if (args.size() == 3 && args[1] == "fatal")
    platform::fatal_stop(args[2]);
  if (args.size() == 5 && args[1] == "squat")
    return squat(args[2], args[3], args[4]);
  if (args.size() == 3 && args[1] == "start")
    return record_start(args[2]);
  if (args.size() == 4 && args[1] == "console")
    return console(args[2], args[3]);
  if (args.size() == 4 && args[1] == "install")
    return install(args[2], args[3]);
  if (args.size() == 3 && args[1] == "post")
    return post_to_class(args[2]);
  std::fputs(
      "usage: test_child first|second|lock|stderr|fatal|squat|start|console|install|post ...\n",
      stderr);
  return 64;
}
