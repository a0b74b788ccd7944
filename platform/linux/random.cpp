#include "platform/random.h"

#include <cerrno>

#include <sys/random.h>

#include "platform/stderr.h"

namespace harrowick::platform {

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      fatal_stop("random source failed", OsError::last().text());
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace harrowick::platform
