#include "platform/extraction_folder.h"

#include <windows.h>

#include <utility>

#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

class WindowsNewFile final : public NewFile {
 public:
  explicit WindowsNewFile(FileHandle handle) : handle_(std::move(handle)) {}

  std::expected<void, OsError> write(std::span<const char> bytes) override {
    DWORD written = 0;
    if (!::WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        written != static_cast<DWORD>(bytes.size())) {
      return std::unexpected(OsError::last());
    }
    return {};
  }

  // Windows files have no Unix permissions: an installer runs whatever its bits.
  std::expected<void, OsError> finish(std::uint32_t) override {
    if (!::CloseHandle(handle_.release()))
      return std::unexpected(OsError::last());
    return {};
  }

 private:
  FileHandle handle_;
};

class WindowsExtractionFolder final : public ExtractionFolder {
 public:
  explicit WindowsExtractionFolder(std::filesystem::path root)
      : root_(std::move(root)), entered_(root_) {}

  // An existing folder that is a link or junction is refused, never followed: only the
  // folders this extraction made are written to.
  std::expected<void, OsError> enter_folders(std::span<const std::string> folders) override {
    std::filesystem::path current = root_;
    for (const std::string& folder : folders) {
      current /= to_wide(folder);
      if (!::CreateDirectoryW(current.c_str(), nullptr) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::unexpected(OsError::last());
      }
      const DWORD attributes = ::GetFileAttributesW(current.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(OsError::last());
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(OsError::from_code(ERROR_DIRECTORY));
    }
    entered_ = std::move(current);
    return {};
  }

  // CREATE_NEW: a file never replaces what is there, nor writes through a link.
  std::expected<std::unique_ptr<NewFile>, OsError> create_file(const std::string& name) override {
    const std::filesystem::path path = entered_ / to_wide(name);
    FileHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.get() == INVALID_HANDLE_VALUE) {
      out.release();
      return std::unexpected(OsError::last());
    }
    return std::make_unique<WindowsNewFile>(std::move(out));
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path entered_;
};

}  // namespace

std::expected<std::unique_ptr<ExtractionFolder>, OsError> open_extraction_folder(
    const std::filesystem::path& root) {
  const DWORD attributes = ::GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::unexpected(OsError::last());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(OsError::from_code(ERROR_DIRECTORY));
  return std::make_unique<WindowsExtractionFolder>(root);
}

}  // namespace harrowick::platform
