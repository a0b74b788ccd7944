#pragma once

// The update task: one long-lived coroutine on the framework's thread pool that runs an
// update cycle at once and again one interval after the end of each cycle.

#include <chrono>
#include <functional>

#include <asio/awaitable.hpp>

#include "framework/app.h"
#include "src/update/cycle.h"

namespace harrowick::update {

// Six hours, counted from the end of a cycle.
inline constexpr std::chrono::seconds kUpdateInterval{21600};

// The first cycle waits until the window's first page load has ended (finished or failed), at
// most this long, so that neither its network work nor the loading of its libraries competes
// with the start.
inline constexpr std::chrono::seconds kFirstCycleWaitLimit{10};

using CycleFunction = std::function<asio::awaitable<CycleResult>()>;

// The loop of the task around any cycle: run it, write the line of a failed cycle, wait
// `interval` on a timer of the current executor, again. Never ends normally. Anything thrown
// inside it (a failed write of the error line included) ends the loop and is reported on
// standard error; nothing escapes.
asio::awaitable<void> run_update_task(CycleFunction cycle,
                                      std::chrono::steady_clock::duration interval);

// The program's task: check_and_install with the task's own application handle, its first
// cycle once the first page load has ended (or kFirstCycleWaitLimit has passed).
asio::awaitable<void> update_task(framework::ApplicationHandle app,
                                  std::chrono::steady_clock::duration interval = kUpdateInterval);

// Hands update_task with a copy of `app` to the framework's thread pool, detached.
void spawn_update_task(const framework::ApplicationHandle& app,
                       std::chrono::steady_clock::duration interval = kUpdateInterval);

// "harrowick: update check failed (" + the error's text + ")".
std::string update_check_failed_line(const UpdateError& error);

}  // namespace harrowick::update
