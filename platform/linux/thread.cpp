#include "platform/thread.h"

#include <memory>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace harrowick::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::expected<void, ThreadError> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                               std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (int rc = pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attributes);
    return std::unexpected(ThreadError{ThreadStep::Create, OsError::from_code(rc)});
  }
  auto* start = new ThreadStart{name, std::move(body)};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, thread_main, start);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete start;
    return std::unexpected(ThreadError{ThreadStep::Create, OsError::from_code(created)});
  }
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(ThreadError{ThreadStep::Join, OsError::from_code(joined)});
  }
  return {};
}

void lower_current_thread_priority() {
  // On Linux the nice value belongs to each thread: this one alone gets a smaller share of the
  // processor (a raise back would need a privilege it has no need for).
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace harrowick::platform
