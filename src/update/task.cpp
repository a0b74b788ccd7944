#include "src/update/task.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "framework/async_runtime.h"
#include "platform/stderr.h"
#include "src/update/errors.h"

namespace harrowick::update {

namespace {

// A failed write of the line (other than a missing standard error, which the platform layer
// already counts as success) leaves the task nothing sensible to do but stop.
void write_line_or_panic(const std::string& line) {
  if (auto written = platform::write_stderr_line(line); !written) {
    throw UpdateTaskPanic(fmt::format("failed printing to stderr: {}", written.error().text()));
  }
}

asio::awaitable<void> update_loop(CycleFunction cycle,
                                  std::chrono::steady_clock::duration interval) {
  for (;;) {
    if (CycleResult failure = co_await cycle()) {
      write_line_or_panic(update_check_failed_line(*failure));
    }
    // Created only now, after the line, so that the interval counts from the end of the cycle.
    asio::steady_timer timer(co_await asio::this_coro::executor, interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Polled rather than signalled: the load ends on the event-loop thread, and the task's timer may
// only be touched from the task's own executor.
constexpr std::chrono::milliseconds kFirstLoadPoll{10};

asio::awaitable<void> wait_for_first_page_load(const framework::ApplicationHandle& app,
                                               std::chrono::steady_clock::duration limit) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  app.after_first_page_load([ended] { ended->store(true); });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!ended->load() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(kFirstLoadPoll);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

void report_task_end(std::string_view reason) {
  // The task is ending anyway; a report that cannot be written is lost.
  (void)platform::write_stderr_line(fmt::format("harrowick: update task ended: {}", reason));
}

}  // namespace

std::string update_check_failed_line(const UpdateError& error) {
  std::string line = "harrowick: update check failed (";
  format_update_error(error, line);
  line += ')';
  return line;
}

asio::awaitable<void> run_update_task(CycleFunction cycle,
                                      std::chrono::steady_clock::duration interval) {
  try {
    co_await update_loop(std::move(cycle), interval);
  } catch (const std::exception& e) {
    report_task_end(e.what());
  } catch (...) {
    report_task_end("unknown exception");
  }
}

asio::awaitable<void> update_task(framework::ApplicationHandle app,
                                  std::chrono::steady_clock::duration interval) {
  co_await wait_for_first_page_load(app, kFirstCycleWaitLimit);
  // The lambda (and with it the handle) lives in this frame for the task's whole life.
  co_await run_update_task([&app]() { return check_and_install(app); }, interval);
}

void spawn_update_task(const framework::ApplicationHandle& app,
                       std::chrono::steady_clock::duration interval) {
  framework::spawn_detached(update_task(app, interval));
}

}  // namespace harrowick::update
