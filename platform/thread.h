#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/os_error.h"

namespace harrowick::platform {

// Which step of `run_on_thread` failed: a thread that could not be created never ran the body;
// a failed join leaves it unknown whether the body has finished.
enum class ThreadStep { Create, Join };

struct ThreadError {
  ThreadStep step;
  OsError error;
};

// Runs `body` on a new thread named `name` with a stack of `stack_bytes` and waits for it.
std::expected<void, ThreadError> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                               std::function<void()> body);

// Lets the calling thread yield the processor to the program's other threads (and to other
// programs) when both want it, for work that nobody waits for. Best effort: where the system
// refuses, the thread goes on at its old priority.
void lower_current_thread_priority();

}  // namespace harrowick::platform
