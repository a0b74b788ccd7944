#include "framework/win32/message_loop.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "framework/win32/module_handle.h"
#include "platform/os_error.h"

namespace harrowick::framework::win32 {
namespace {

constexpr wchar_t kClassName[] = L"HarrowickMessageLoop";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kCallMessage = WM_APP + 2;

}  // namespace

std::expected<std::unique_ptr<MessageLoop>, std::string> MessageLoop::create(
    std::function<void()> on_wake) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &MessageLoop::procedure;
  window_class.hInstance = module_handle();
  window_class.lpszClassName = kClassName;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected("cannot register the message loop's window class: " +
                           platform::OsError::last().text());
  std::unique_ptr<MessageLoop> loop(new MessageLoop(std::move(on_wake)));
  loop->window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
  if (!loop->window_)
    return std::unexpected("cannot make the message loop's window: " +
                           platform::OsError::last().text());
  SetWindowLongPtrW(loop->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
  return loop;
}

MessageLoop::~MessageLoop() {
  // Calls still queued are freed with the loop, unrun.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

bool MessageLoop::wake() {
  return PostMessageW(window_, kWakeMessage, 0, 0) != 0;
}

bool MessageLoop::post(std::function<void()> call) {
  // Queued and posted under the lock, so that the calls keep the order of their messages.
  std::lock_guard guard(calls_lock_);
  if (!PostMessageW(window_, kCallMessage, 0, 0))
    return false;
  calls_.push_back(std::move(call));
  return true;
}

std::function<void()> MessageLoop::next_call() {
  std::lock_guard guard(calls_lock_);
  if (calls_.empty())
    return {};
  auto call = std::move(calls_.front());
  calls_.pop_front();
  return call;
}

void MessageLoop::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool MessageLoop::run_until(const std::function<bool()>& done) {
  ++holding_;
  bool quit = false;
  MSG message;
  while (!done()) {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Sent messages were handled inside PeekMessageW and may have done it.
      if (!done())
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
      quit = true;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (--holding_ == 0)
    release_held();
  return !quit;
}

void MessageLoop::release_held() {
  if (std::exchange(wake_held_, false))
    PostMessageW(window_, kWakeMessage, 0, 0);
  // One message again for each call that lost its own; other processes' messages may have been
  // among those held, and get none.
  std::size_t lost = 0;
  {
    std::lock_guard guard(calls_lock_);
    lost = std::min(std::exchange(calls_held_, 0), calls_.size());
  }
  for (; lost > 0; --lost)
    PostMessageW(window_, kCallMessage, 0, 0);
}

void MessageLoop::quit() {
  PostQuitMessage(0);
}

LRESULT CALLBACK MessageLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* loop = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kWakeMessage) {
    if (loop && loop->holding_ > 0)
      loop->wake_held_ = true;
    else if (loop)
      loop->on_wake_();
    return 0;
  }
  if (message == kCallMessage) {
    if (loop && loop->holding_ > 0) {
      ++loop->calls_held_;
      return 0;
    }
    // A message posted by another process finds the queue empty, or runs the program's own
    // next call a little early; its parameters are never read.
    if (loop) {
      if (const auto call = loop->next_call())
        call();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace harrowick::framework::win32
