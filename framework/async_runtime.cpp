#include "framework/async_runtime.h"

#include <exception>
#include <string>

#include <asio/co_spawn.hpp>

#include "platform/stderr.h"

namespace harrowick::framework {

asio::thread_pool& async_runtime() {
  // Never destroyed: the process ends with _exit while tasks may still be waiting on timers.
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

void spawn_detached(asio::awaitable<void> task) {
  asio::co_spawn(async_runtime(), std::move(task), [](std::exception_ptr error) {
    if (!error)
      return;
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    (void)platform::write_stderr_line("harrowick: task failed: " + what);
  });
}

}  // namespace harrowick::framework
