#pragma once

// The event loop of the Windows backend: the thread's message loop, and a message-only window
// through which other threads reach it. Posted messages to a window (unlike thread messages)
// also reach it while a modal loop runs (a window being moved, a dialog), and arrive in the
// order they were posted. Any process of the desktop can post to that window too, so a message
// carries no call: the calls wait in the loop's own queue, and each message only has the next
// one run.

#include <windows.h>

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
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
  // Loop thread: runs the thread's messages until `done` answers true, asked after each one;
  // false when quit() ended it first, which then ends the loop outside too. The wakes and the
  // calls that come meanwhile wait until it returns, and are then run by the loop outside:
  // nothing of the program runs inside the wait but what the messages' own windows do.
  bool run_until(const std::function<bool()>& done);
  // Loop thread: ends run() once the messages before it are handled.
  static void quit();

 private:
  explicit MessageLoop(std::function<void()> on_wake) : on_wake_(std::move(on_wake)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The oldest call posted and not yet run, or none.
  std::function<void()> next_call();

  // Lets the loop outside have what came while run_until held it.
  void release_held();

  std::function<void()> on_wake_;
  HWND window_ = nullptr;
  int holding_ = 0;             // run_until calls under way
  bool wake_held_ = false;      // a wake came while they were
  std::size_t calls_held_ = 0;  // call messages that came while they were
  std::mutex calls_lock_;
  std::deque<std::function<void()>> calls_;  // one message posted for each
};

}  // namespace harrowick::framework::win32
