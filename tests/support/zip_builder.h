#pragma once

// Builds real ZIP archives with libzip for tests, entry by entry, with any name (escaping
// names included), Unix permissions, symbolic links and encryption, in memory on any system.

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harrowick::testing {

class ZipBuilder {
 public:
  // The entry types of a Unix mode, as archives made on Unix record them.
  static constexpr std::uint32_t kFile = 0100000;
  static constexpr std::uint32_t kFolder = 0040000;
  static constexpr std::uint32_t kLink = 0120000;

  ZipBuilder& file(std::string name, std::string content, std::uint32_t mode = 0644) {
    entries_.push_back({std::move(name), std::move(content), kFile | mode, false});
    return *this;
  }
  ZipBuilder& folder(std::string name) {
    entries_.push_back({std::move(name), "", kFolder | 0755, false});
    return *this;
  }
  ZipBuilder& symlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), std::move(target), kLink | 0777, false});
    return *this;
  }
  ZipBuilder& encrypted_file(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), kFile | 0644, true});
    return *this;
  }

  std::vector<std::uint8_t> bytes() const {
    // libzip writes nothing at all for an archive without entries: the empty archive is its
    // end-of-central-directory record alone.
    if (entries_.empty())
      return {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory == nullptr)
      throw std::runtime_error("zip_source_buffer_create failed");
    // Kept past zip_close, which writes the archive into it.
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
      throw std::runtime_error("zip_open_from_source failed");
    for (const auto& entry : entries_) {
      zip_int64_t index = -1;
      if ((entry.mode & 0170000) == kFolder) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      } else {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      }
      if (index < 0)
        throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, entry.mode << 16);
      if (entry.encrypted && zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret") != 0)
        throw std::runtime_error("zip encryption failed");
    }
    if (zip_close(archive) != 0)
      throw std::runtime_error("zip_close failed");

    zip_stat_t stat;
    if (zip_source_open(memory) != 0 || zip_source_stat(memory, &stat) != 0)
      throw std::runtime_error("the archive cannot be read back");
    std::vector<std::uint8_t> data(stat.size);
    const zip_int64_t read = zip_source_read(memory, data.data(), data.size());
    zip_source_close(memory);
    zip_source_free(memory);
    if (read != static_cast<zip_int64_t>(data.size()))
      throw std::runtime_error("the archive cannot be read back");
    return data;
  }

 private:
  struct Entry {
    std::string name;
    std::string content;
    std::uint32_t mode;
    bool encrypted;
  };
  std::vector<Entry> entries_;
};

inline std::vector<std::uint8_t> to_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace harrowick::testing
