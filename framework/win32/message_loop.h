#pragma once

// The event loop of the Windows backend: the thread's message loop, and a message-only window
// through which other threads reach it. Posted messages to a window (unlike thread messages)
// also reach it while a modal loop runs (a window being moved, a dialog), and arrive in the
// order they were posted.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace harrowick::framework::win32 {

class MessageLoop {
 public:
  // Made on the thread whose loop it is; `on_wake` runs there once per wake().
  static std::expected<std::unique_ptr<MessageLoop>, std::string> create(
      std::function<void()> on_wake);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Any thread: has the loop call `on_wake` once, also when it has not started yet.
  bool wake();
  // Any thread: has the loop run `call` once; false (and `call` not run) when it cannot.
  bool post(std::function<void()> call);
  // Runs the thread's messages until quit() was called, also before run() began.
  void run();
  // Loop thread: ends run() once the messages before it are handled.
  static void quit();

 private:
  explicit MessageLoop(std::function<void()> on_wake) : on_wake_(std::move(on_wake)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::function<void()> on_wake_;
  HWND window_ = nullptr;
};

}  // namespace harrowick::framework::win32
