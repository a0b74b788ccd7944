#pragma once

// The shared asynchronous run time: an Asio thread pool, created on first use, on which
// detached coroutine tasks run. Timers hold no thread while they wait.

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace harrowick::framework {

asio::thread_pool& async_runtime();

// Spawns `task` detached: nothing waits for it; an exception escaping it ends the task alone
// with a report on standard error.
void spawn_detached(asio::awaitable<void> task);

}  // namespace harrowick::framework
