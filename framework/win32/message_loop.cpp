#include "framework/win32/message_loop.h"

#include <memory>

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
  // Calls still queued are freed with the window's messages, unrun.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  MSG message;
  while (PeekMessageW(&message, window_, kCallMessage, kCallMessage, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  DestroyWindow(window_);
}

bool MessageLoop::wake() {
  return PostMessageW(window_, kWakeMessage, 0, 0) != 0;
}

bool MessageLoop::post(std::function<void()> call) {
  auto held = std::make_unique<std::function<void()>>(std::move(call));
  if (!PostMessageW(window_, kCallMessage, 0, reinterpret_cast<LPARAM>(held.get())))
    return false;
  held.release();  // the message owns it now
  return true;
}

void MessageLoop::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MessageLoop::quit() {
  PostQuitMessage(0);
}

LRESULT CALLBACK MessageLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* loop = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kWakeMessage) {
    if (loop)
      loop->on_wake_();
    return 0;
  }
  if (message == kCallMessage) {
    std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lparam));
    if (loop)
      (*call)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace harrowick::framework::win32
