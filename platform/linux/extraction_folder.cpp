#include "platform/extraction_folder.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/unique_fd.h"

namespace harrowick::platform {
namespace {

class LinuxNewFile final : public NewFile {
 public:
  explicit LinuxNewFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::expected<void, OsError> write(std::span<const char> bytes) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return std::unexpected(OsError::last());
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::expected<void, OsError> finish(std::uint32_t permissions) override {
    if (::fchmod(fd_.get(), static_cast<mode_t>(permissions)) != 0 || !fd_.close())
      return std::unexpected(OsError::last());
    return {};
  }

 private:
  UniqueFd fd_;
};

// Every step goes through descriptors, never following a symbolic link, so that nothing
// renamed or linked in the meantime can turn a path elsewhere.
class LinuxExtractionFolder final : public ExtractionFolder {
 public:
  explicit LinuxExtractionFolder(UniqueFd root) : root_(std::move(root)) {}

  std::expected<void, OsError> enter_folders(std::span<const std::string> folders) override {
    UniqueFd current(::dup(root_.get()));
    if (!current.valid())
      return std::unexpected(OsError::last());
    for (const std::string& folder : folders) {
      const char* name = folder.c_str();
      if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
        return std::unexpected(OsError::last());
      UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid())
        return std::unexpected(OsError::last());
      current = std::move(next);
    }
    entered_ = std::move(current);
    return {};
  }

  std::expected<std::unique_ptr<NewFile>, OsError> create_file(const std::string& name) override {
    UniqueFd out(::openat(entered_.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
      return std::unexpected(OsError::last());
    return std::make_unique<LinuxNewFile>(std::move(out));
  }

 private:
  UniqueFd root_;
  UniqueFd entered_;
};

}  // namespace

std::expected<std::unique_ptr<ExtractionFolder>, OsError> open_extraction_folder(
    const std::filesystem::path& root) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid())
    return std::unexpected(OsError::last());
  return std::make_unique<LinuxExtractionFolder>(std::move(fd));
}

}  // namespace harrowick::platform
