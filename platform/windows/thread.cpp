#include "platform/thread.h"

#include <windows.h>

#include <memory>

#include "platform/windows/thread_name.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> body;
};

DWORD WINAPI thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  name_current_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

void name_current_thread(const std::wstring& name) {
  // Not in every SDK's headers, and not in systems before Windows 10 1607.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))) {
      set(::GetCurrentThread(), name.c_str());
    }
  }
}

std::expected<void, ThreadError> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                               std::function<void()> body) {
  auto* start = new ThreadStart{to_wide(name), std::move(body)};
  // The size is the stack's reservation, as a thread library's stack size is elsewhere.
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, thread_main, start,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    const OsError error = OsError::last();
    delete start;
    return std::unexpected(ThreadError{ThreadStep::Create, error});
  }
  const DWORD waited = ::WaitForSingleObject(thread, INFINITE);
  const OsError error = OsError::last();
  ::CloseHandle(thread);
  if (waited != WAIT_OBJECT_0)
    return std::unexpected(ThreadError{ThreadStep::Join, error});
  return {};
}

void lower_current_thread_priority() {
  (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace harrowick::platform
