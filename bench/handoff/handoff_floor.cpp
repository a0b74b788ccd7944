// The floor of scripts/bench-handoff: the least a second start must do to hand its command line
// over. It finds the running instance's socket as the program does, connects, sends a frame of
// the same size as the program's (the same arguments and working directory) and waits for the
// receipt. No context, no facilities, no thread: only what the hand-off itself needs.
//
// Usage: handoff_floor IDENTIFIER ARG0 [ARG...]   (ARG0 stands for the program's own path)
// Exit code 0 when the receipt came, 1 when it did not, 2 when there is no instance to find.

#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/handoff/handoff_codec.h"

namespace {

std::string instance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
    return runtime;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/harrowick-" +
         std::to_string(::geteuid());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const std::string socket_path = instance_folder() + "/" + argv[1] + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path)
    return 2;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);

  harrowick::handoff::InstanceHandoff own;
  own.args.assign(argv + 2, argv + argc);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd))
    own.working_directory = cwd;
  const std::string frame = harrowick::handoff::encode_handoff(own);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 2;
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return 1;
    sent += std::size_t(n);
  }
  char answer = 0;
  return ::recv(fd, &answer, 1, 0) == 1 && answer == 0x06 ? 0 : 1;
}
