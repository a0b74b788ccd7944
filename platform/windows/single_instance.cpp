#include "platform/system_instance.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/temp_dir.h"
#include "platform/windows/instance_names.h"
#include "platform/windows/process_identity.h"
#include "platform/windows/user_sid.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The copy-data tag of a hand-off ("HWSI") and the answer to one that was taken.
constexpr ULONG_PTR kCopyDataTag = 0x49535748;
constexpr LRESULT kTaken = 0x06;

OsError error_with(std::string_view what, DWORD code) {
  return OsError::from_message(
      fmt::format("{}: {}", what, OsError::from_code(static_cast<int>(code)).text()));
}

// The hand-off in a copy-data message: exactly one whole frame.
std::optional<InstanceHandoff> read_frame(const COPYDATASTRUCT& data) {
  if (data.dwData != kCopyDataTag || data.lpData == nullptr)
    return std::nullopt;
  return handoff::decode_handoff_frame(
      std::string_view(static_cast<const char*>(data.lpData), data.cbData));
}

// Whether the first instance's callback took the hand-off, once it has said so; after the
// wait has given up, the second start has been told "not taken" and the answer comes too late.
class Answer {
 public:
  void set(bool taken) {
    std::lock_guard guard(lock_);
    if (!given_up_)
      taken_ = taken;
    changed_.notify_all();
  }
  bool wait_until(Clock::time_point deadline) {
    std::unique_lock guard(lock_);
    changed_.wait_until(guard, deadline, [&] { return taken_.has_value(); });
    given_up_ = !taken_.has_value();
    return taken_.value_or(false);
  }
  bool given_up() {
    std::lock_guard guard(lock_);
    return given_up_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<bool> taken_;
  bool given_up_ = false;
};

class WindowsInstanceListener final : public InstanceListener {
 public:
  WindowsInstanceListener(HANDLE mutex, std::wstring window_class, HandoffCallback on_handoff,
                          std::chrono::milliseconds answer_timeout)
      : mutex_(mutex),
        window_class_(std::move(window_class)),
        on_handoff_(std::move(on_handoff)),
        answer_timeout_(answer_timeout) {}

  ~WindowsInstanceListener() override {
    if (window_ != nullptr)
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable())
      thread_.join();
    ::CloseHandle(mutex_);
  }

  // Creates the message window on the listener's own thread, which then serves it.
  std::expected<void, OsError> start() {
    std::promise<std::expected<HWND, OsError>> created;
    auto window = created.get_future();
    thread_ = std::thread([this, &created] { serve(created); });
    auto result = window.get();
    if (!result)
      return std::unexpected(result.error());
    window_ = *result;
    return {};
  }

 private:
  void serve(std::promise<std::expected<HWND, OsError>>& created) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowsInstanceListener::window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = window_class_.c_str();
    if (!::RegisterClassExW(&window_class)) {
      created.set_value(std::unexpected(
          error_with("cannot register the instance window class", ::GetLastError())));
      return;
    }
    const HWND window = ::CreateWindowExW(0, window_class_.c_str(), L"", 0, 0, 0, 0, 0,
                                          HWND_MESSAGE, nullptr, module, this);
    if (window == nullptr) {
      created.set_value(
          std::unexpected(error_with("cannot create the instance window", ::GetLastError())));
      ::UnregisterClassW(window_class_.c_str(), module);
      return;
    }
    // A later start of the same user at a lower integrity level (this instance was started as
    // administrator, that one was not) may hand over too: what it sends is checked as any
    // other sender's.
    ::ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    created.set_value(window);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::UnregisterClassW(window_class_.c_str(), module);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self =
        reinterpret_cast<WindowsInstanceListener*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_COPYDATA:
        return self ? self->receive(*reinterpret_cast<const COPYDATASTRUCT*>(lparam)) : 0;
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Runs the callback and holds the second start's call until the hand-off is acknowledged or
  // dropped: the copy-data message has no later way back to its sender.
  LRESULT receive(const COPYDATASTRUCT& data) {
    auto handoff = read_frame(data);
    if (!handoff)
      return 0;
    auto answer = std::make_shared<Answer>();
    auto receipt = std::make_shared<HandoffReceipt>(HandoffReceipt::Channel{
        [answer](bool taken) { answer->set(taken); }, [answer] { return answer->given_up(); }});
    try {
      on_handoff_(std::move(*handoff), std::move(receipt));
    } catch (...) {
      // The hand-off is lost; the listener keeps serving.
    }
    return answer->wait_until(Clock::now() + answer_timeout_) ? kTaken : 0;
  }

  HANDLE mutex_;
  std::wstring window_class_;
  HandoffCallback on_handoff_;
  std::chrono::milliseconds answer_timeout_;
  HWND window_ = nullptr;
  std::thread thread_;
};

// The message windows of `window_class` whose process is this program of this user, in the
// order the system lists them; whether a window of the class was found at all, and whether the
// system refused this process a look at the process of one (a process started as administrator).
struct Receivers {
  std::vector<HWND> trusted;
  bool any = false;
  bool denied = false;
};

Receivers find_receivers(const std::wstring& window_class, const ProcessIdentity* own) {
  Receivers found;
  for (HWND window = nullptr;
       (window = ::FindWindowExW(HWND_MESSAGE, window, window_class.c_str(), nullptr));) {
    found.any = true;
    DWORD owner = 0;
    if (own == nullptr || ::GetWindowThreadProcessId(window, &owner) == 0)
      continue;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
    if (process == nullptr) {
      found.denied = found.denied || ::GetLastError() == ERROR_ACCESS_DENIED;
      continue;
    }
    const auto identity = process_identity(process);
    // Asked again with the process held, so that the identifier cannot have passed to another
    // process in between.
    DWORD owner_now = 0;
    const bool same_owner =
        ::GetWindowThreadProcessId(window, &owner_now) != 0 && owner_now == owner;
    ::CloseHandle(process);
    if (!same_owner)
      continue;
    if (!identity)
      found.denied = found.denied || identity.error() == ERROR_ACCESS_DENIED;
    else if (is_same_program_of_same_user(*own, *identity))
      found.trusted.push_back(window);
  }
  return found;
}

enum class Sent { Taken, NotTaken, Denied };

// Sends the hand-off to `window` and learns whether the running instance has taken it.
Sent send_handoff(HWND window, std::string& frame, const InstanceTiming& timing) {
  // The running instance brings its window to the front once it has the hand-off; this process,
  // just started by the user, may take the foreground and passes that right on to it.
  DWORD owner = 0;
  if (::GetWindowThreadProcessId(window, &owner) != 0)
    ::AllowSetForegroundWindow(owner);
  COPYDATASTRUCT data{kCopyDataTag, static_cast<DWORD>(frame.size()), frame.data()};
  DWORD_PTR result = 0;
  const auto timeout = static_cast<UINT>(std::max<std::int64_t>(timing.handoff_timeout.count(), 1));
  const LRESULT sent =
      ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, timeout, &result);
  if (sent == 0)
    return ::GetLastError() == ERROR_ACCESS_DENIED ? Sent::Denied : Sent::NotTaken;
  return result == static_cast<DWORD_PTR>(kTaken) ? Sent::Taken : Sent::NotTaken;
}

// The command line (with any sign-in token in it) goes only to a window of this program run by
// this user: any process of the session can make a window of the class, first or beside the
// running instance's, or hold the mutex with no instance at all. `mutex_denied`: the instance's
// mutex exists but this process may not open it.
LaterInstance hand_over(const std::wstring& window_class, const InstanceHandoff& own,
                        const InstanceTiming& timing, bool mutex_denied) {
  HANDLE self = ::GetCurrentProcess();
  const auto own_identity = process_identity(self);
  Receivers found;
  for (int attempt = 0; attempt < timing.lookups && found.trusted.empty(); ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(timing.lookup_interval);
    const Receivers seen_before = found;
    found = find_receivers(window_class, own_identity ? &*own_identity : nullptr);
    found.any = found.any || seen_before.any;
    found.denied = found.denied || seen_before.denied;
  }
  if (found.trusted.empty()) {
    // With no window at all beside a mutex that it may not open, what holds the instance is
    // out of this process's reach as well.
    const bool denied = found.denied || (mutex_denied && !found.any);
    return LaterInstance{
        .found = found.any, .taken = false, .refused = found.any && !denied, .denied = denied};
  }

  std::string frame = handoff::encode_handoff(own);
  if (frame.size() > handoff::kFrameHeaderBytes + kMaxHandoffBytes)
    return LaterInstance{true, false};
  const Sent sent = send_handoff(found.trusted.front(), frame, timing);
  return LaterInstance{.found = true, .taken = sent == Sent::Taken, .denied = sent == Sent::Denied};
}

// The instance's mutex, which the user may open (from a start with other rights than the one
// that made it: as administrator or not) and nobody else. Its existence is all that either
// start needs of it; the handle asks for the rights of a mutex's user, to wait on it and to
// release it, which its access list grants.
HANDLE create_instance_mutex(const std::wstring& name) {
  const auto sid = current_user_sid();
  if (!sid)
    return nullptr;
  const std::wstring sddl = L"D:P(A;;0x120001;;;" + *sid + L")";  // synchronize, read, modify
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE mutex =
      ::CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  ::SetLastError(error);
  return mutex;
}

}  // namespace

std::expected<InstanceNames, OsError> instance_names(std::string_view identifier) {
  const auto sid = current_user_sid();
  if (!sid)
    return std::unexpected(error_with("cannot read the user's identity", ::GetLastError()));
  const std::wstring base = L"harrowick-instance-" + to_wide(identifier) + L"-" + *sid;
  return InstanceNames{L"Local\\" + base, base};
}

std::expected<std::filesystem::path, OsError> instance_folder() {
  // Windows keeps the instance in named kernel objects, not in files; a caller that wants a
  // private place for its own files gets the user's temporary folder.
  return user_temp_dir();
}

std::expected<InstanceClaim, OsError> claim_checked_instance(std::string_view identifier,
                                                             const InstanceHandoff& own,
                                                             HandoffCallback on_handoff,
                                                             const InstanceTiming& timing) {
  auto names = instance_names(identifier);
  if (!names)
    return std::unexpected(names.error());

  // The mutex decides who is first: the system removes it with its last handle, so a crashed
  // instance never locks the next start out, and two simultaneous starts cannot both create it.
  const HANDLE mutex = create_instance_mutex(names->mutex);
  if (mutex == nullptr) {
    // The system answers so for a mutex that exists but that this process may not open: one
    // made by a start with other rights (as administrator, or by an elevated installer).
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED)
      return std::unexpected(error_with("cannot create the instance mutex", error));
    return InstanceClaim{hand_over(names->window_class, own, timing, true)};
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return InstanceClaim{hand_over(names->window_class, own, timing, false)};
  }
  auto listener = std::make_unique<WindowsInstanceListener>(
      mutex, names->window_class, std::move(on_handoff), timing.handoff_timeout);
  if (auto started = listener->start(); !started)
    return std::unexpected(started.error());
  return InstanceClaim{FirstInstance{std::move(listener)}};
}

}  // namespace harrowick::platform
