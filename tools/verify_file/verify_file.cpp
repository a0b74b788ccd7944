// verify-file FILE PUBLIC_KEY_FILE SIGNATURE_FILE
//
// Reads FILE into memory as the updater holds a package, verifies it against the minisign
// files, and prints the time the verification took (reading excluded). Exit code 0 when the
// signature holds, 1 when it is refused, 2 on a usage or read error. For benchmarks.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/minisign/linked_sodium.h"
#include "lib/minisign/minisign.h"

namespace {

// One buffer of the file's size, left uninitialised and filled by read(), so that the process
// time is not inflated by zeroing 256 MiB first.
bool read_whole(const char* path, std::unique_ptr<std::uint8_t[]>& out, std::size_t& size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  size = static_cast<std::size_t>(st.st_size);
  out.reset(new std::uint8_t[size]);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out.get() + done, size - done);
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

bool read_text(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: verify-file FILE PUBLIC_KEY_FILE SIGNATURE_FILE\n");
    return 2;
  }
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::string key_text, signature_text;
  if (!read_whole(argv[1], data, size) || !read_text(argv[2], key_text) ||
      !read_text(argv[3], signature_text)) {
    std::fprintf(stderr, "verify-file: cannot read the input files\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  auto key = harrowick::parse_public_key(key_text);
  auto signature = key ? harrowick::parse_signature(signature_text)
                       : std::expected<harrowick::MinisignSignature, harrowick::MinisignError>(
                             std::unexpected(key.error()));
  std::expected<void, harrowick::MinisignError> verified =
      signature
          ? harrowick::verify(harrowick::linked_sodium(), *key, *signature, {data.get(), size})
          : std::unexpected(signature.error());
  const auto elapsed = std::chrono::steady_clock::now() - start;

  if (!verified) {
    std::fprintf(stderr, "verify-file: %s\n", verified.error().text().c_str());
    return 1;
  }
  std::printf("verify_ns %lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
  return 0;
}
