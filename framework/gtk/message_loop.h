#pragma once

// The event loop of the GTK backend: GTK's main loop, and idle callbacks on its default context
// through which other threads reach it.

#include <functional>
#include <utility>

namespace harrowick::framework::gtk {

class MessageLoop {
 public:
  // Made on the thread whose loop it is; `on_wake` runs there once per wake().
  explicit MessageLoop(std::function<void()> on_wake) : on_wake_(std::move(on_wake)) {}
  // A wake still pending is dropped: it would reach a freed loop.
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Any thread: has the loop call `on_wake` once, also when it has not started yet.
  void wake();
  // Runs the loop until quit().
  void run();
  // Loop thread: ends run(); nothing when the loop is not running.
  void quit();

 private:
  std::function<void()> on_wake_;
  bool running_ = false;
};

}  // namespace harrowick::framework::gtk
