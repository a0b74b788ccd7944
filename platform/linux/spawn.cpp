#include "platform/spawn.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/unique_fd.h"

extern char** environ;

namespace harrowick::platform {
namespace {

// Where `program` may be, in the order the system's search takes: itself when it names a
// folder, else each folder of PATH.
std::vector<std::string> candidate_paths(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return {program};
  const char* path = std::getenv("PATH");
  std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  while (true) {
    const auto end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
    if (end == std::string_view::npos)
      break;
    folders.remove_prefix(end + 1);
  }
  return candidates;
}

// Between fork and exec only async-signal-safe calls: everything else was made before.
[[noreturn]] void exec_grandchild(const std::vector<std::string>& candidates, char* const argv[],
                                  int null_in, int null_out, int report) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  ::setsid();
  ::dup2(null_in, STDIN_FILENO);
  ::dup2(null_out, STDOUT_FILENO);
  ::dup2(null_out, STDERR_FILENO);
  // As the system's search does: a candidate that is not there, or not allowed, lets the next
  // be tried; the error kept is the most telling one.
  int error = ENOENT;
  for (const auto& candidate : candidates) {
    ::execve(candidate.c_str(), argv, environ);
    if (errno != ENOENT && errno != ENOTDIR && error == ENOENT)
      error = errno;
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
      break;
  }
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

// The program is started as a grandchild: the child between ends at once and is reaped here,
// and the grandchild, whose parent is then gone, is reaped by the system. Nothing waits on a
// thread of its own, so no failure of ours can come after the start: a fork or exec that fails
// (no process or thread left to the user, no such program) is this call's error.
std::expected<void, OsError> spawn_detached(const std::string& program,
                                            const std::vector<std::string>& args) {
  const std::vector<std::string> candidates = candidate_paths(program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in || !null_out)
    return std::unexpected(OsError::last());
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
    return std::unexpected(OsError::last());
  UniqueFd report_read(pipe_ends[0]);
  UniqueFd report_write(pipe_ends[1]);

  const pid_t child = ::fork();
  if (child < 0)
    return std::unexpected(OsError::last());
  if (child == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0)
      exec_grandchild(candidates, argv.data(), null_in.get(), null_out.get(), report_write.get());
    if (grandchild < 0) {
      const int error = errno;
      (void)!::write(report_write.get(), &error, sizeof error);
    }
    ::_exit(0);
  }
  report_write.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe ends when the grandchild's program runs (close-on-exec) or it has given up.
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t n =
        ::read(report_read.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof error)
    return std::unexpected(OsError::from_code(error));
  return {};
}

}  // namespace harrowick::platform
