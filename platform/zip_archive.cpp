// Reading the archive, the extraction ceiling and the checks on every entry: the same on every
// system. The folders and files are made through platform/extraction_folder.h, libzip is reached
// through platform/zip_library.h.
#include "platform/zip_archive.h"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/extraction_folder.h"
#include "platform/zip_entry_path.h"
#include "platform/zip_library.h"

namespace harrowick::platform {
namespace {

// The entry types of the Unix mode that archives made on Unix record.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kLink = 0120000;
constexpr std::uint32_t kFile = 0100000;
constexpr std::uint32_t kFolder = 0040000;
constexpr std::uint32_t kDefaultPermissions = 0644;

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

std::string zip_message(const ZipLibrary& zip, zip_error_t* error) {
  return zip.error_strerror(error);
}

std::unexpected<std::string> cannot_write(const std::string& shown, const OsError& error) {
  return std::unexpected(
      fmt::format("archive entry {} cannot be written: {}", shown, error.text()));
}

// The archive is read in place: the package is not copied.
std::expected<Archive, std::string> open_archive(const ZipLibrary& zip,
                                                 std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip.error_init(&error);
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
  return Archive(raw, zip.discard);
}

// What the entries declare together is checked before anything is written: a small archive
// that claims to expand to more than the disk may spare is refused whole.
std::expected<void, std::string> check_declared_total(const ZipLibrary& zip, zip_t* archive,
                                                      std::uint64_t max_total_bytes) {
  const zip_int64_t count = zip.get_num_entries(archive, 0);
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip.stat_init(&stat);
    if (zip.stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
      return std::unexpected(zip_message(zip, zip.get_error(archive)));
    if (stat.size > max_total_bytes - declared_total) {
      return std::unexpected(
          fmt::format("archive expands to more than the limit of {} bytes", max_total_bytes));
    }
    declared_total += stat.size;
  }
  return {};
}

// Writes one entry, never more than the `declared` size its header gives.
std::expected<void, std::string> extract_file(const ZipLibrary& zip, zip_t* archive,
                                              zip_uint64_t index, ExtractionFolder& folder,
                                              const std::string& name, std::uint32_t permissions,
                                              const std::string& shown, std::uint64_t declared) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip.fopen_index(archive, index, 0),
                                                          zip.fclose);
  if (!entry) {
    return std::unexpected(fmt::format("archive entry {} cannot be read: {}", shown,
                                       zip_message(zip, zip.get_error(archive))));
  }
  auto out = folder.create_file(name);
  if (!out)
    return cannot_write(shown, out.error());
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
    if (auto written = (*out)->write(std::span(buffer.data(), static_cast<std::size_t>(n)));
        !written)
      return cannot_write(shown, written.error());
  }
  if (auto finished = (*out)->finish(permissions); !finished)
    return cannot_write(shown, finished.error());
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
  auto archive = open_archive(zip, bytes);
  if (!archive)
    return std::unexpected(std::move(archive.error()));

  auto root = open_extraction_folder(folder);
  if (!root) {
    return std::unexpected(
        fmt::format("cannot open the extraction folder: {}", root.error().text()));
  }
  if (auto checked = check_declared_total(zip, archive->get(), max_total_bytes); !checked)
    return checked;

  const zip_int64_t count = zip.get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip.stat_init(&stat);
    if (zip.stat_index(archive->get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::unexpected(zip_message(zip, zip.get_error(archive->get())));
    const std::string name = stat.name;
    const std::string shown = quoted_name(name);

    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return std::unexpected(fmt::format("archive entry {} is encrypted", shown));

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip.file_get_external_attributes(archive->get(), index, 0, &opsys, &attributes) != 0)
      return std::unexpected(zip_message(zip, zip.get_error(archive->get())));
    const std::uint32_t unix_mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    const std::uint32_t type = unix_mode & kTypeMask;
    if (type == kLink)
      return std::unexpected(fmt::format("archive entry {} is a symbolic link", shown));
    if (type != 0 && type != kFile && type != kFolder)
      return std::unexpected(fmt::format("archive entry {} is not a file or folder", shown));

    auto path = entry_path(name);
    if (!path)
      return std::unexpected(std::move(path.error()));
    const bool is_folder = name.back() == '/' || name.back() == '\\' || type == kFolder;
    const auto& components = path->components;

    const std::size_t folders = is_folder ? components.size() : components.size() - 1;
    if (auto entered = (*root)->enter_folders(std::span(components).first(folders)); !entered)
      return cannot_write(shown, entered.error());
    if (is_folder)
      continue;
    // Only the permission bits: set-id and sticky bits from an archive are never honoured.
    const std::uint32_t permissions = unix_mode & 0777;
    // Each entry stays within its declared size, so together they stay within the limit.
    if (auto written =
            extract_file(zip, archive->get(), index, **root, components.back(),
                         permissions != 0 ? permissions : kDefaultPermissions, shown, stat.size);
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace harrowick::platform
