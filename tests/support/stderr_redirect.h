#pragma once

// Puts something else on descriptor 2 for the life of the object, so that a test can read
// what the code under test wrote to standard error, or make that write fail.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace harrowick::test_support {

class StderrRedirect {
 public:
  // To a fresh file, whose text `text()` returns.
  StderrRedirect()
      : path_(std::filesystem::temp_directory_path() /
              ("harrowick_stderr_" + std::to_string(::getpid()))) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    take_over(fd);
  }
  // To a given descriptor: /dev/full, or a read-only one, which a process without standard
  // error looks like to a write (EBADF) while still keeping descriptor 2 taken.
  explicit StderrRedirect(int fd) { take_over(fd); }
  ~StderrRedirect() {
    ::dup2(saved_, 2);
    ::close(saved_);
    if (!path_.empty())
      std::filesystem::remove(path_);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

 private:
  void take_over(int fd) {
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::filesystem::path path_;
  int saved_ = -1;
};

}  // namespace harrowick::test_support
