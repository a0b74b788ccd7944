#pragma once

#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace harrowick::testing {

// A fresh folder for one test, made below the temporary folder under a name no other has
// taken, and removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = base / ("hw-test-" + std::to_string(random()));
      // create_directory is false where the name exists: another test's folder is never shared.
      // Only the user may enter it, as a runtime folder must be.
      if (std::filesystem::create_directory(path_)) {
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        return;
      }
    }
    throw std::runtime_error("no fresh folder under " + base.string());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every path below `root`, relative to it with "/" between names on every system, symbolic
// links not followed.
inline std::set<std::string> tree(const std::filesystem::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    paths.insert(std::filesystem::relative(entry.path(), root).generic_string());
  return paths;
}

}  // namespace harrowick::testing
