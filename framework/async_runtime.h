#pragma once

// The shared asynchronous run time: an Asio thread pool, created on first use, on which
// detached coroutine tasks run. Timers hold no thread while they wait.

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace harrowick::framework {

// The pool (two worker threads), made on the first call and kept for the life of the process.
asio::thread_pool& async_runtime();

// Spawns `task` detached on the pool: nothing waits for it; an exception escaping it ends the
// task alone with one line on standard error ("harrowick: task failed: <what>").
void spawn_detached(asio::awaitable<void> task);

}  // namespace harrowick::framework
