#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "platform/executable_record.h"

namespace harrowick::platform {
namespace {

void ensure_standard_stream(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
    return;
  const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (null_fd >= 0 && null_fd != fd) {
    ::dup2(null_fd, fd);
    ::close(null_fd);
  }
}

}  // namespace

void record_process_start() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ensure_standard_stream(fd);
  std::signal(SIGPIPE, SIG_IGN);

  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) {
    record_executable_path(OsError::from_code(error.value()));
  } else {
    record_executable_path(std::move(path));
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void exit_process(int code) {
  ::_exit(code);
}

void exit_process_after_run_time_steps(int code) {
  ::_exit(code);
}

}  // namespace harrowick::platform
