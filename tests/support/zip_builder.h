#pragma once

// Builds real ZIP archives with libzip for tests, entry by entry, with any name (escaping
// names included), Unix permissions, symbolic links and encryption.

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace harrowick::testing {

class ZipBuilder {
 public:
  ZipBuilder& file(std::string name, std::string content, std::uint32_t mode = 0644) {
    entries_.push_back({std::move(name), std::move(content), S_IFREG | mode, false});
    return *this;
  }
  ZipBuilder& folder(std::string name) {
    entries_.push_back({std::move(name), "", S_IFDIR | 0755, false});
    return *this;
  }
  ZipBuilder& symlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), std::move(target), S_IFLNK | 0777, false});
    return *this;
  }
  ZipBuilder& encrypted_file(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), S_IFREG | 0644, true});
    return *this;
  }

  std::vector<std::uint8_t> bytes() const {
    char path_template[] = "/tmp/hw-zip-builder-XXXXXX";
    const int fd = ::mkstemp(path_template);
    if (fd < 0)
      throw std::runtime_error("mkstemp failed");
    ::close(fd);
    const std::string path = path_template;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &error);
    if (archive == nullptr)
      throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries_) {
      zip_int64_t index = -1;
      if (S_ISDIR(entry.mode)) {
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
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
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
