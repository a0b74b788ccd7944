#include "platform/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harrowick::platform {

std::expected<std::filesystem::path, OsError> user_temp_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0')
    return std::filesystem::path(tmpdir);
  return std::filesystem::path("/tmp");
}

std::expected<bool, OsError> create_new_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0)
    return true;
  if (errno == EEXIST)
    return false;
  return std::unexpected(OsError::last());
}

std::expected<void, OsError> write_new_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes, bool executable) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        executable ? 0700 : 0600);
  if (fd < 0)
    return std::unexpected(OsError::last());
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const OsError error = OsError::last();
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // A failed close can be the first report of a failed write (quota, network file systems).
  if (::close(fd) != 0) {
    const OsError error = OsError::last();
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<std::vector<DirectoryEntry>, OsError> list_directory(
    const std::filesystem::path& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir)
    return std::unexpected(OsError::last());
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0)
        return std::unexpected(OsError::last());
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(OsError::last());
      regular = S_ISREG(info.st_mode);
    }
    entries.push_back({name, regular});
  }
  return entries;
}

}  // namespace harrowick::platform
