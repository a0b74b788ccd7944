#include "platform/zip_archive.h"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/module.h"
#include "platform/os_error.h"
#include "platform/zip_entry_path.h"

namespace harrowick::platform {
namespace {

using Fd = UniqueFd;

struct ZipLibrary {
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_get_error) get_error = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
};

// libzip with the compression and crypto libraries it brings is loaded by the first archive
// to extract, never by a start that extracts none.
std::expected<ZipLibrary, std::string> load_zip() {
  auto module = load_system_library(HARROWICK_ZIP_LIBRARY);
  if (!module)
    return std::unexpected(module.error().text());
  ZipLibrary zip;
  const bool complete =
      module->function("zip_error_strerror", zip.error_strerror) &&
      module->function("zip_fopen_index", zip.fopen_index) &&
      module->function("zip_fclose", zip.fclose) &&
      module->function("zip_get_error", zip.get_error) &&
      module->function("zip_fread", zip.fread) &&
      module->function("zip_file_get_error", zip.file_get_error) &&
      module->function("zip_error_init", zip.error_init) &&
      module->function("zip_source_buffer_create", zip.source_buffer_create) &&
      module->function("zip_error_fini", zip.error_fini) &&
      module->function("zip_open_from_source", zip.open_from_source) &&
      module->function("zip_source_free", zip.source_free) &&
      module->function("zip_discard", zip.discard) &&
      module->function("zip_get_num_entries", zip.get_num_entries) &&
      module->function("zip_stat_init", zip.stat_init) &&
      module->function("zip_stat_index", zip.stat_index) &&
      module->function("zip_file_get_external_attributes", zip.file_get_external_attributes);
  if (!complete)
    return std::unexpected(std::string(HARROWICK_ZIP_LIBRARY) + " lacks a function");
  return zip;
}

std::expected<const ZipLibrary*, std::string> zip_library() {
  static const std::expected<ZipLibrary, std::string> loaded = load_zip();
  if (!loaded)
    return std::unexpected(loaded.error());
  return &*loaded;
}

std::string zip_message(const ZipLibrary& zip, zip_error_t* error) {
  return zip.error_strerror(error);
}

// Opens (creating when missing) each folder of `components` below `root`, never following a
// symbolic link, and returns the innermost one.
std::expected<Fd, OsError> open_folders(const Fd& root, const std::vector<std::string>& components,
                                        std::size_t count) {
  Fd current(::dup(root.get()));
  if (!current.valid())
    return std::unexpected(OsError::last());
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
      return std::unexpected(OsError::last());
    Fd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid())
      return std::unexpected(OsError::last());
    current = std::move(next);
  }
  return current;
}

// Writes one entry, never more than the `declared` size its header gives.
std::expected<void, std::string> extract_file(const ZipLibrary& zip, zip_t* archive,
                                              zip_uint64_t index, const Fd& folder,
                                              const std::string& name, mode_t mode,
                                              const std::string& shown, std::uint64_t declared) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip.fopen_index(archive, index, 0),
                                                          zip.fclose);
  if (!entry) {
    return std::unexpected(fmt::format("archive entry {} cannot be read: {}", shown,
                                       zip_message(zip, zip.get_error(archive))));
  }
  Fd out(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600));
  if (!out.valid()) {
    return std::unexpected(
        fmt::format("archive entry {} cannot be written: {}", shown, OsError::last().text()));
  }
  std::array<char, 64 * 1024> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip.fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return std::unexpected(fmt::format("archive entry {} cannot be read: {}", shown,
                                         zip_message(zip, zip.file_get_error(entry.get()))));
    }
    if (n == 0)
      break;
    total += static_cast<std::uint64_t>(n);
    if (total > declared)
      return std::unexpected(fmt::format("archive entry {} is larger than it declares", shown));
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(out.get(), buffer.data() + written, n - written);
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0) {
        return std::unexpected(
            fmt::format("archive entry {} cannot be written: {}", shown, OsError::last().text()));
      }
      written += static_cast<std::size_t>(w);
    }
  }
  if (::fchmod(out.get(), mode) != 0 || !out.close()) {
    return std::unexpected(
        fmt::format("archive entry {} cannot be written: {}", shown, OsError::last().text()));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> extract_zip_archive(std::span<const std::uint8_t> bytes,
                                                     const std::filesystem::path& folder,
                                                     std::uint64_t max_total_bytes) {
  auto library = zip_library();
  if (!library)
    return std::unexpected(std::move(library.error()));
  const ZipLibrary& zip = **library;
  zip_error_t error;
  zip.error_init(&error);
  // The archive is read in place: the package is not copied.
  zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string message = zip_message(zip, &error);
    zip.error_fini(&error);
    return std::unexpected(std::move(message));
  }
  zip_t* raw = zip.open_from_source(source, ZIP_RDONLY, &error);
  if (raw == nullptr) {
    zip.source_free(source);
    std::string message = zip_message(zip, &error);
    zip.error_fini(&error);
    return std::unexpected(std::move(message));
  }
  zip.error_fini(&error);
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(raw, zip.discard);

  Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid())
    return std::unexpected(
        fmt::format("cannot open the extraction folder: {}", OsError::last().text()));

  const zip_int64_t count = zip.get_num_entries(archive.get(), 0);
  // What the entries declare together is checked before anything is written: a small archive
  // that claims to expand to more than the disk may spare is refused whole.
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip.stat_init(&stat);
    if (zip.stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
      return std::unexpected(zip_message(zip, zip.get_error(archive.get())));
    if (stat.size > max_total_bytes - declared_total) {
      return std::unexpected(
          fmt::format("archive expands to more than the limit of {} bytes", max_total_bytes));
    }
    declared_total += stat.size;
  }

  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip.stat_init(&stat);
    if (zip.stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::unexpected(zip_message(zip, zip.get_error(archive.get())));
    const std::string name = stat.name;
    const std::string shown = quoted_name(name);

    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return std::unexpected(fmt::format("archive entry {} is encrypted", shown));

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip.file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) != 0)
      return std::unexpected(zip_message(zip, zip.get_error(archive.get())));
    const mode_t unix_mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    const mode_t type = unix_mode & S_IFMT;
    if (type == S_IFLNK)
      return std::unexpected(fmt::format("archive entry {} is a symbolic link", shown));
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
      return std::unexpected(fmt::format("archive entry {} is not a file or folder", shown));

    auto path = entry_path(name);
    if (!path)
      return std::unexpected(std::move(path.error()));
    const bool is_folder = name.back() == '/' || name.back() == '\\' || type == S_IFDIR;
    const auto& components = path->components;

    const std::size_t folders = is_folder ? components.size() : components.size() - 1;
    auto parent = open_folders(root, components, folders);
    if (!parent) {
      return std::unexpected(
          fmt::format("archive entry {} cannot be written: {}", shown, parent.error().text()));
    }
    if (is_folder)
      continue;
    // Only the permission bits: set-id and sticky bits from an archive are never honoured.
    const mode_t permissions = unix_mode & 0777;
    // Each entry stays within its declared size, so together they stay within the limit.
    if (auto written = extract_file(zip, archive.get(), index, *parent, components.back(),
                                    permissions != 0 ? permissions : 0644, shown, stat.size);
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace harrowick::platform
