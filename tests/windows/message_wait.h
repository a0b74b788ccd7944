#pragma once

// Waiting in a Windows test for something that happens through the thread's messages.

#include <windows.h>

#include <chrono>
#include <functional>

namespace harrowick::test {

// Waits until `done` or `limit`, handling this thread's messages meanwhile when `pump` is on
// (the stand-in WebView2 runtime completes its calls through them); false on the limit.
inline bool wait_for_messages(const std::function<bool()>& done, std::chrono::seconds limit,
                              bool pump = true) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    if (pump) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace harrowick::test
